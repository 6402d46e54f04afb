// The workbench page. Everything it shows of a node comes from the server's
// state: the panel's controls as the module's tables describe them, their
// values as the node's get function reports them, and the preview renders.
'use strict';

const token = document.querySelector('meta[name=morvane-token]').content;
const $ = (id) => document.getElementById(id);

let state = null;      // the last state from the server
let structure = '';    // what the panel's elements were built for
let previewWanted = 0; // the newest preview asked for
let previewShown = 0;  // the newest preview on screen
let stripColors = [];
let pointedAt = null;      // where on the strip the pointer was, 0..1
const widgets = new Map(); // control id -> update(control, force)
const refusals = new Map(); // control id -> the note beside its fields
let forced = null;         // a refused control: its fields show the node's value again

function say(text, isError) {
  const box = $('message');
  box.textContent = text || '';
  box.className = isError ? 'error' : '';
}

async function api(path, options = {}) {
  const init = { method: options.method || 'GET', headers: {} };
  if (init.method !== 'GET') {
    init.headers['X-Morvane-Token'] = token;
  }
  if (options.json !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(options.json);
  } else if (options.body !== undefined) {
    init.headers['Content-Type'] = 'application/octet-stream';
    init.body = options.body;
  }
  const response = await fetch(path, init);
  if (options.raw && response.ok) {
    return response;
  }
  let answer = null;
  try {
    answer = await response.json();
  } catch (e) {
    answer = { error: response.status + ' ' + response.statusText };
  }
  if (!response.ok) {
    throw new Error(answer && answer.error ? answer.error : 'request failed (' + response.status + ')');
  }
  return answer;
}

// Runs a state-changing request; its answer is the new state. A refusal of
// an entry in a control is said beside it, and the control shows the node's
// value again.
async function act(path, options, controlId) {
  if (controlId !== undefined && refusals.has(controlId)) {
    refusals.get(controlId).textContent = '';
  }
  try {
    const answer = await api(path, Object.assign({ method: 'POST' }, options));
    say('');
    show(answer);
    if (answer.fileRequest) {
      openRequester(answer.fileRequest);
    }
    requestPreview();
    return answer;
  } catch (e) {
    say(e.message, true);
    if (controlId !== undefined && refusals.has(controlId)) {
      refusals.get(controlId).textContent = e.message;
      forced = controlId;
    }
    refresh();
    return null;
  }
}

async function refresh() {
  try {
    show(await api('/api/state'));
  } catch (e) {
    say(e.message, true);
  }
}

// ---- the panel -----------------------------------------------------------

function controlById(id) {
  return state.controls.find((c) => c.id === id);
}

function isDisabled(control) {
  if (control.disabledBy === undefined) {
    return false;
  }
  const by = controlById(control.disabledBy);
  return by !== undefined && by.value !== null && control.disabledValues.includes(by.value);
}

function element(tag, attributes = {}, children = []) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k === 'text') {
      e.textContent = v;
    } else {
      e.setAttribute(k, v);
    }
  }
  for (const child of children) {
    e.append(child);
  }
  return e;
}

function setEvent(control, value, event) {
  return act('/api/set', { json: { id: control.id, value: value, event: event } }, control.id);
}

// While a slider is dragged, only the newest value waits for the server.
function tracker(control) {
  let busy = false;
  let waiting = null;
  async function send(value) {
    busy = true;
    await setEvent(control, value, 'track');
    busy = false;
    if (waiting !== null) {
      const next = waiting;
      waiting = null;
      send(next);
    }
  }
  return (value) => {
    if (busy) {
      waiting = value;
    } else {
      send(value);
    }
  };
}

function numberWidget(control, box) {
  const percent = control.dataType === 'percent';
  const scale = percent ? 100 : 1;
  let slider = null;
  if (control.range && control.slider) {
    slider = element('input', {
      type: 'range', min: control.range.min * scale, max: control.range.max * scale,
      step: 'any', 'aria-label': 'slider',
    });
    const track = tracker(control);
    slider.addEventListener('input', () => track(String(Number(slider.value) / scale)));
    slider.addEventListener('change', () => setEvent(control, String(Number(slider.value) / scale), 'value'));
    box.append(slider);
  }
  const field = element('input', { type: 'text', class: 'number', inputmode: 'decimal', 'aria-label': 'value' });
  field.addEventListener('change', () => {
    const text = field.value.trim().replace(/%$/, '').trim();
    const number = Number(text);
    const value = percent && Number.isFinite(number) ? String(number / 100) : text;
    setEvent(control, value, 'value');
  });
  box.append(field);
  if (percent) {
    box.append(element('span', { text: '%' }));
  }
  return (c, force) => {
    const v = c.value;
    if (force || document.activeElement !== field) {
      field.value = v === null ? '' : percent && v.value !== null ? String(round(Number(v.text) * 100)) : v.text;
    }
    if (slider && v !== null && v.value !== null && document.activeElement !== slider) {
      slider.value = v.value * scale;
    }
    for (const e of [slider, field]) {
      if (e) e.disabled = v === null || isDisabled(c);
    }
  };
}

// Percent texts without the binary noise of a multiplication.
function round(x) {
  return Number(x.toPrecision(12));
}

function toHex(rgb) {
  return '#' + rgb.map((v) => {
    const n = v === null ? 0 : Math.round(Math.min(1, Math.max(0, v)) * 255);
    return n.toString(16).padStart(2, '0');
  }).join('');
}

function colorWidget(control, box) {
  const picker = element('input', { type: 'color', 'aria-label': 'colour' });
  const fields = ['red', 'green', 'blue'].map((name) =>
    element('input', { type: 'text', class: 'channel', inputmode: 'decimal', 'aria-label': name }));
  const fromFields = () => fields.map((f) => f.value.trim());
  const fromPicker = () => {
    const hex = picker.value;
    return [1, 3, 5].map((i) => String(parseInt(hex.substr(i, 2), 16) / 255));
  };
  const track = tracker(control);
  picker.addEventListener('input', () => track(fromPicker()));
  picker.addEventListener('change', () => setEvent(control, fromPicker(), 'value'));
  for (const f of fields) {
    f.addEventListener('change', () => setEvent(control, fromFields(), 'value'));
  }
  box.append(picker, ...fields);
  return (c, force) => {
    const v = c.value;
    if (v !== null) {
      if (force || !fields.includes(document.activeElement)) {
        fields.forEach((f, i) => { f.value = v[i].text; });
      }
      if (document.activeElement !== picker) {
        picker.value = toHex(v.map((x) => x.value));
      }
    } else {
      fields.forEach((f) => { f.value = ''; });
    }
    for (const e of [picker, ...fields]) {
      e.disabled = v === null || isDisabled(c);
    }
  };
}

function choiceWidget(control, box) {
  const select = element('select', { 'aria-label': 'choice' });
  select.addEventListener('change', () => setEvent(control, select.value, 'value'));
  box.append(select);
  let shown = '';
  return (c) => {
    const items = c.popup ? c.items : c.choices;
    const key = JSON.stringify(items);
    if (key !== shown) {
      select.replaceChildren(...items.map((text, i) => element('option', { value: String(i), text: text })));
      shown = key;
    }
    if (c.value !== null) {
      select.value = String(c.value);
    }
    select.disabled = c.value === null || isDisabled(c);
  };
}

function integerWidget(control, box) {
  const field = element('input', { type: 'text', class: 'number', inputmode: 'numeric', 'aria-label': 'value' });
  field.addEventListener('change', () => setEvent(control, field.value.trim(), 'value'));
  box.append(field);
  return (c, force) => {
    if (force || document.activeElement !== field) {
      field.value = c.value === null ? '' : String(c.value);
    }
    field.disabled = c.value === null || isDisabled(c);
  };
}

function buttonWidget(control, box) {
  const button = element('button', { type: 'button', text: control.name });
  button.addEventListener('click', () => act('/api/press', { json: { id: control.id } }));
  box.append(button);
  return (c) => { button.disabled = isDisabled(c); };
}

function buildControl(control) {
  // The id only in the tooltip: the panel shows names.
  const row = element('div', {
    class: 'control', 'data-id': control.hex, 'data-class': control.ctrlClass,
    'data-type': control.dataType, title: control.hex + ' · ' + control.ctrlClass,
  });
  const caption = element('div', { class: 'caption' }, [
    element('span', { class: 'label', text: control.name }),
  ]);
  const box = element('div', { class: 'widgets' });
  row.append(caption, box);
  let update;
  if (control.dataType === 'color') {
    update = colorWidget(control, box);
  } else if (control.dataType === 'float' || control.dataType === 'percent') {
    update = numberWidget(control, box);
  } else if (control.dataType === 'integer' && (control.popup || control.choices.length > 0)) {
    update = choiceWidget(control, box);
  } else if (control.dataType === 'integer') {
    update = integerWidget(control, box);
  } else {
    update = buttonWidget(control, box);
  }
  const note = element('span', { class: 'note' });
  const refusal = element('span', { class: 'refusal', role: 'alert' });
  box.append(note, refusal);
  refusals.set(control.id, refusal);
  widgets.set(control.id, (c, force) => {
    update(c, force);
    const unavailable = c.dataType !== '' && c.value === null;
    row.classList.toggle('unavailable', unavailable);
    row.classList.toggle('disabled', !unavailable && isDisabled(c));
    note.textContent = unavailable ? 'unavailable' : isDisabled(c) ? 'not used with this choice' : '';
  });
  return row;
}

function buildPanel() {
  const panel = $('panel');
  panel.replaceChildren();
  widgets.clear();
  refusals.clear();
  const groupBoxes = new Map();
  for (const control of state.controls) {
    const row = buildControl(control);
    if (control.group >= 0) {
      if (!groupBoxes.has(control.group)) {
        const box = element('fieldset', { class: 'group', 'data-group': String(control.group) }, [
          element('legend', { text: state.groupNames[control.group] }),
        ]);
        groupBoxes.set(control.group, box);
        panel.append(box);
      }
      groupBoxes.get(control.group).append(row);
    } else {
      panel.append(row);
    }
  }
}

// ---- the rest of the state --------------------------------------------------

function showInputs() {
  const table = $('inputs');
  table.replaceChildren();
  for (const input of state.inputs) {
    const row = element('tr', { 'data-input': input.name });
    row.append(element('td', { text: input.name }), element('td', { class: 'kind', text: input.kind }));
    if (input.preview) {
      row.append(element('td', { class: 'state', colspan: '3', text: 'driven by the preview' }));
    } else {
      const field = element('input', {
        type: 'text', 'aria-label': 'constant',
        placeholder: input.kind === 'color' ? 'r,g,b' : 'number',
      });
      field.value = input.constant;
      const connect = element('button', { type: 'button', class: 'connect', text: 'Connect' });
      connect.addEventListener('click', () => act('/api/connect', { json: { input: input.name, value: field.value.trim() } }));
      const disconnect = element('button', { type: 'button', class: 'disconnect', text: 'Disconnect' });
      disconnect.disabled = !input.connected;
      disconnect.addEventListener('click', () => act('/api/disconnect', { json: { input: input.name } }));
      row.append(
        element('td', { class: 'state', text: input.connected ? 'connected' : 'not connected' }),
        element('td', {}, [field]), element('td', {}, [connect, disconnect]));
    }
    table.append(row);
  }
}

function showNodes() {
  const list = $('scene-node-list');
  list.replaceChildren();
  state.nodes.forEach((node, index) => {
    const item = element('li', { 'data-index': String(index) });
    const pick = element('button', { type: 'button', class: 'pick', text: node.label });
    pick.addEventListener('click', () => act('/api/scene/pick', { json: { index: index } }));
    item.append(pick);
    item.classList.toggle('picked', index === state.picked);
    list.append(item);
  });
  const warnings = $('warnings');
  warnings.replaceChildren(...state.warnings.map((text) => element('li', { text: text })));
  warnings.hidden = state.warnings.length === 0;
}

function show(next) {
  state = next;
  if (state.previewSeq !== undefined && previewWanted < state.previewSeq) {
    previewWanted = previewShown = state.previewSeq;
  }
  const nodeType = $('node-type');
  const servers = JSON.stringify(state.servers);
  if (nodeType.dataset.servers !== servers) {
    nodeType.replaceChildren(...state.servers.map((s) =>
      element('option', { value: s.name, text: s.user + ' (' + s.name + ')' })));
    nodeType.dataset.servers = servers;
  }
  nodeType.value = state.node.server;
  $('panel-title').textContent = 'Panel of ' + state.node.user;
  const shape = JSON.stringify([state.picked, state.node, state.controls.map((c) => [c.id, c.ctrlClass, c.dataType, c.group])]);
  if (shape !== structure) {
    buildPanel();
    structure = shape;
  }
  for (const control of state.controls) {
    widgets.get(control.id)(control, forced === control.id);
  }
  forced = null;
  showInputs();
  showNodes();
  $('images').replaceChildren(...state.images.map((name) => element('li', { text: name })));
  const commands = $('commands');
  commands.hidden = state.commands.length === 0;
  commands.textContent = 'The host was asked to run: ' + state.commands.join(', ');
}

// ---- the preview -----------------------------------------------------------

async function requestPreview() {
  const seq = ++previewWanted;
  document.body.dataset.previewWanted = String(seq);
  try {
    const answer = await api('/api/preview', { method: 'POST', json: { seq: seq } });
    // A stale request was dropped by the server, or a newer one came first.
    if (answer.stale || answer.seq < previewShown) {
      return;
    }
    previewShown = answer.seq;
    stripColors = answer.colors;
    showReadout();
    await Promise.all([loadImage($('strip'), answer.strip), loadImage($('radial'), answer.radial)]);
    if (previewShown === answer.seq) {
      document.body.dataset.previewShown = String(answer.seq);
    }
  } catch (e) {
    say(e.message, true);
  }
}

function loadImage(img, source) {
  return new Promise((resolve) => {
    img.onload = resolve;
    img.onerror = resolve;
    img.src = source;
  });
}

function formatChannel(v) {
  return v === null ? 'nan' : v.toFixed(4);
}

// The readout of the newest preview where the pointer was.
function showReadout() {
  if (stripColors.length === 0 || pointedAt === null) {
    return;
  }
  const n = stripColors.length;
  const column = Math.min(n - 1, Math.max(0, Math.floor(pointedAt * n)));
  const t = n > 1 ? column / (n - 1) : 0;
  const c = stripColors[column];
  const readout = $('readout');
  readout.replaceChildren(
    'Input ' + t.toFixed(4) + ' → ',
    element('span', { class: 'swatch' }),
    c.map(formatChannel).join(' '));
  readout.querySelector('.swatch').style.background = toHex(c);
  readout.dataset.t = String(t);
  readout.dataset.color = JSON.stringify(c);
}

$('strip').addEventListener('mousemove', (event) => {
  pointedAt = event.offsetX / $('strip').clientWidth;
  showReadout();
});

// ---- node type, scenes and the file requester ----------------------------

$('node-type').addEventListener('change', (event) => {
  act('/api/node', { json: { server: event.target.value } });
});

$('node-add').addEventListener('click', () => {
  act('/api/node', { json: { server: $('node-type').value, add: true } });
});

$('scene-save').addEventListener('click', async () => {
  const form = $('scene-form').value;
  try {
    const response = await api('/api/scene/save', { method: 'POST', json: { form: form }, raw: true });
    const blob = await response.blob();
    const link = element('a', { href: URL.createObjectURL(blob), download: 'morvane-scene-' + form + '.zip' });
    document.body.append(link);
    link.click();
    link.remove();
    say('Scene saved (' + form + ').');
  } catch (e) {
    say(e.message, true);
  }
});

function tooLarge(file) {
  if (state && file.size > state.maxUpload) {
    say(file.name + ' is larger than the server takes (' + state.maxUpload + ' bytes)', true);
    return true;
  }
  return false;
}

$('scene-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (file && !tooLarge(file)) {
    await act('/api/scene/open', { body: file });
  }
});

let pendingRequest = null;

function openRequester(request) {
  pendingRequest = request;
  $('requester-title').textContent = request.title || 'Load file';
  $('requester-type').textContent = request.fileType ? 'File type: ' + request.fileType : '';
  $('requester-file').value = '';
  $('requester').showModal();
}

$('requester').addEventListener('close', async () => {
  const request = pendingRequest;
  pendingRequest = null;
  const file = $('requester-file').files[0];
  if ($('requester').returnValue !== 'ok' || !request || !file || tooLarge(file)) {
    return;
  }
  const query = new URLSearchParams({ id: String(request.id), value: String(request.value), name: file.name });
  await act('/api/set-file?' + query, { body: file });
});

refresh().then(requestPreview);
