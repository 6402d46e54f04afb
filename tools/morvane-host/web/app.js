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
let unsaved = false;       // a change since the scene was last saved
let stopped = false;       // the server did not answer: it has stopped

// The shortest decimal text of x that same() still takes for x, so that a
// click or a drag does not put seventeen digits into a field.
function shortest(x, same) {
  for (let digits = 1; digits <= 17; ++digits) {
    const t = Number(x.toPrecision(digits));
    if (same(t)) {
      return String(t);
    }
  }
  return String(x);
}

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
  let response;
  try {
    response = await fetch(path, init);
  } catch (e) {
    serverStopped();
    throw new Error('the workbench server has stopped');
  }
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

// Said plainly, once, at the top of the page.
function serverStopped() {
  if (stopped) {
    return;
  }
  stopped = true;
  const box = $('stopped');
  box.textContent = 'The workbench server has stopped, so changes are not taken. Start it again ' +
    'in a terminal with "morvane-host serve" (add --restore to continue this session, which was kept ' +
    'as of its last change) and open the address it prints.';
  box.hidden = false;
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
    unsaved = true;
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
      step: 'any', 'aria-label': control.name + ' slider',
    });
    // The slider's place to a thousandth of its length.
    const near = (control.range.max - control.range.min) / 2000;
    const sliderValue = () => {
      const v = Number(slider.value) / scale;
      return shortest(v, (t) => Math.abs(t - v) <= near);
    };
    const track = tracker(control);
    slider.addEventListener('input', () => track(sliderValue()));
    slider.addEventListener('change', () => setEvent(control, sliderValue(), 'value'));
    box.append(slider);
  }
  const field = element('input', {
    type: 'text', class: 'number', inputmode: 'decimal',
    'aria-label': percent ? control.name + ' in %' : control.name,
  });
  if (percent) {
    field.title = 'In %: 50 is half, as --set ' + (control.setting || 'ext') + '=50% on the command line';
  }
  field.addEventListener('change', () => {
    const text = field.value.trim().replace(/%$/, '').trim();
    const number = Number(text);
    const value = percent && Number.isFinite(number) ? String(number / 100) : text;
    setEvent(control, value, 'value');
  });
  box.append(field);
  if (percent) {
    box.append(element('span', { class: 'unit', text: '%', 'aria-hidden': 'true' }));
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
  const picker = element('input', { type: 'color', 'aria-label': control.name + ' colour' });
  const fields = ['red', 'green', 'blue'].map((name) =>
    element('input', { type: 'text', class: 'channel', inputmode: 'decimal', 'aria-label': control.name + ' ' + name }));
  const fromFields = () => fields.map((f) => f.value.trim());
  // Each channel as the shortest number that gives the picker's byte again.
  const fromPicker = () => {
    const hex = picker.value;
    return [1, 3, 5].map((i) => {
      const n = parseInt(hex.substr(i, 2), 16);
      return shortest(n / 255, (t) => Math.round(t * 255) === n);
    });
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
  const select = element('select', { 'aria-label': control.name });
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
  const field = element('input', { type: 'text', class: 'number', inputmode: 'numeric', 'aria-label': control.name });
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
  showSession();
  showMarkers();
}

// ---- presets, history, the kept session, the card --------------------------

function showSession() {
  const presets = $('presets');
  const names = JSON.stringify(state.presets);
  if (presets.dataset.names !== names) {
    presets.replaceChildren(...state.presets.map((name) => {
      const button = element('button', { type: 'button', class: 'preset', 'data-preset': name, text: name });
      button.addEventListener('click', () => act('/api/preset', { json: { name: name } }));
      return button;
    }));
    presets.dataset.names = names;
  }
  for (const button of presets.querySelectorAll('button')) {
    button.disabled = !state.colorBand;
    button.title = state.colorBand ? 'Set the colour bands of the panel to ' + button.dataset.preset
      : 'Presets set the colour bands of a Morvane node; this node has none';
  }
  $('opened').textContent = state.opened ? 'Opened: ' + state.opened : '';
  $('undo').disabled = !state.canUndo;
  $('redo').disabled = !state.canRedo;
  const kept = state.kept || {};
  $('kept').hidden = kept.offered === null || kept.offered === undefined;
  if (!$('kept').hidden) {
    $('kept-question').textContent = 'Restore the session of ' + new Date(kept.offered).toLocaleString() +
      ', kept when the workbench last ran?';
  }
  if (kept.error) {
    say('The session could not be kept at ' + kept.path + ': ' + kept.error, true);
  }
  $('card').textContent = state.card;
  $('command-line').textContent = state.commandLine;
  // What the import's buttons do needs colour bands.
  const why = state.colorBand ? '' : 'Fit, Apply and Export work on the colour bands of a Morvane node; ' +
    state.node.user + ' takes its colours from an image. Choose Morvane under Node type to use them.';
  const note = $('import-note');
  note.textContent = why;
  note.hidden = why === '';
  $('import-fit').disabled = !state.colorBand;
  $('import-fit').title = why || 'Fit the colour-band node to the CSS above';
  $('import-apply').disabled = !state.colorBand || fitted === null;
  $('import-apply').title = why || 'Set the panel to the fitted values';
  $('export').disabled = !state.colorBand;
  const image = state.controls.find((c) => c.setting === 'image');
  $('image-note').hidden = !(image && image.value === 0);
}

$('undo').addEventListener('click', () => act('/api/undo', { json: {} }));
$('redo').addEventListener('click', () => act('/api/redo', { json: {} }));
$('reset').addEventListener('click', () => act('/api/reset', { json: {} }));
$('kept-restore').addEventListener('click', () => act('/api/session/kept', { json: { restore: true } }));
$('kept-fresh').addEventListener('click', () => act('/api/session/kept', { json: { restore: false } }));

document.addEventListener('keydown', (event) => {
  if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'z' || event.altKey) {
    return;
  }
  // A text being typed keeps the browser's own undo.
  const target = event.target;
  if (target.tagName === 'TEXTAREA' || (target.tagName === 'INPUT' && target.type === 'text')) {
    return;
  }
  event.preventDefault();
  const redo = event.shiftKey;
  if (state && (redo ? state.canRedo : state.canUndo)) {
    act(redo ? '/api/redo' : '/api/undo', { json: {} });
  }
});

window.addEventListener('beforeunload', (event) => {
  if (unsaved && !stopped) {
    event.preventDefault();
    event.returnValue = '';
  }
});

async function copyText(text, what, button) {
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    // Without the clipboard's permission: the old way, through a selection.
    const area = element('textarea', { class: 'copying' });
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
  button.dataset.copied = text;
  say(what + ' copied.');
}

$('card-copy').addEventListener('click', (event) => copyText(state.card, 'The panel card', event.target));
$('command-copy').addEventListener('click', (event) => copyText(state.commandLine, 'The command line', event.target));

// The file buttons, as buttons: Enter or Space opens the file chooser.
for (const label of document.querySelectorAll('label.file-button')) {
  label.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      label.querySelector('input[type=file]').click();
    }
  });
}

// ---- the keys on the strip -------------------------------------------------

// A marker for each key under the strip, dragged along it or moved with the
// arrow keys; each sets the key as its field does.
function showMarkers() {
  const box = $('markers');
  const keys = state.controls.filter((c) => /^key[0-9]$/.test(c.setting || '') && c.value !== null);
  const shape = JSON.stringify([structure, keys.map((c) => c.id)]);
  if (box.dataset.shape !== shape) {
    box.replaceChildren(...keys.map(markerOf));
    box.dataset.shape = shape;
  }
  for (const marker of box.children) {
    const c = controlById(Number(marker.dataset.control));
    if (c === undefined || c.value === null || c.value.value === null) {
      continue;
    }
    const disabled = isDisabled(c);
    marker.classList.toggle('disabled', disabled);
    marker.setAttribute('aria-disabled', String(disabled));
    if (!marker.classList.contains('dragging')) {
      place(marker, c.value.value);
    }
    marker.setAttribute('aria-valuenow', c.value.text);
  }
}

function place(marker, t) {
  marker.style.left = (Math.min(1, Math.max(0, t)) * 100) + '%';
}

function markerOf(control) {
  const marker = element('div', {
    class: 'marker', tabindex: '0', role: 'slider', 'aria-label': control.name,
    'aria-valuemin': '0', 'aria-valuemax': '1', 'data-control': String(control.id),
    'data-id': control.hex, title: control.name + ': drag along the strip, or use the arrow keys',
  });
  const track = tracker(control);
  const usable = () => {
    const c = controlById(control.id);
    return c !== undefined && c.value !== null && !isDisabled(c);
  };
  const at = (event) => {
    const rect = $('strip').getBoundingClientRect();
    const t = Math.min(1, Math.max(0, (event.clientX - rect.left) / rect.width));
    // Half a pixel of the strip, as the pointer can place it.
    return shortest(t, (v) => Math.abs(v - t) <= 0.5 / rect.width);
  };
  marker.addEventListener('pointerdown', (event) => {
    if (!usable()) {
      return;
    }
    marker.setPointerCapture(event.pointerId);
    marker.classList.add('dragging');
    event.preventDefault();
  });
  marker.addEventListener('pointermove', (event) => {
    if (marker.classList.contains('dragging')) {
      const t = at(event);
      place(marker, Number(t));
      track(t);
    }
  });
  const drop = (event) => {
    if (marker.classList.contains('dragging')) {
      marker.classList.remove('dragging');
      setEvent(control, at(event), 'value');
    }
  };
  marker.addEventListener('pointerup', drop);
  marker.addEventListener('pointercancel', () => marker.classList.remove('dragging'));
  marker.addEventListener('keydown', (event) => {
    const step = { ArrowLeft: -0.01, ArrowRight: 0.01 }[event.key];
    const c = controlById(control.id);
    if (step === undefined || !usable() || c.value.value === null) {
      return;
    }
    event.preventDefault();
    const t = Math.min(1, Math.max(0, c.value.value + step));
    setEvent(control, shortest(t, (v) => Math.abs(v - t) <= 0.0005), 'value');
  });
  return marker;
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

// The file a POST answers, downloaded under that name.
async function download(path, request, fileName, done) {
  try {
    const response = await api(path, { method: 'POST', json: request, raw: true });
    const blob = await response.blob();
    const link = element('a', { href: URL.createObjectURL(blob), download: fileName });
    document.body.append(link);
    link.click();
    link.remove();
    say(done);
    return true;
  } catch (e) {
    say(e.message, true);
  }
}

$('scene-save').addEventListener('click', () => {
  const form = $('scene-form').value;
  download('/api/scene/save', { form: form }, 'morvane-scene-' + form + '.zip', 'Scene saved (' + form + ').')
    .then((saved) => { if (saved) unsaved = false; });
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
    await act('/api/scene/open?' + new URLSearchParams({ name: file.name }), { body: file });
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

// ---- importing and exporting gradients ------------------------------------

let importSeq = 0;      // the newest import asked for
let importFile = null;  // a dropped file, fitted again when its row moves
let fitted = null;      // the newest import's answer

function formatDeltaE(v) {
  return v.toFixed(v < 10 ? 2 : 1);
}

function showImport(answer) {
  fitted = answer;
  $('import-result').hidden = false;
  $('import-source').src = answer.source;
  $('import-fitted').src = answer.fitted;
  const e = answer.deltaE;
  const caption = $('import-deltae');
  caption.textContent = 'Source above, fitted node below. ΔE2000 mean ' + formatDeltaE(e.mean) +
    ', max ' + formatDeltaE(e.max) + ', 95% ' + formatDeltaE(e.p95) + ' over ' + answer.samples + ' samples';
  caption.dataset.mean = String(e.mean);
  caption.dataset.max = String(e.max);
  const warnings = $('import-warnings');
  warnings.replaceChildren(...answer.warnings.map((text) => element('li', { text: text })));
  warnings.hidden = answer.warnings.length === 0;
  $('import-row-box').hidden = answer.image === undefined;
  $('import-apply').disabled = !state.colorBand;
}

// Only the newest import is shown: an older answer that comes later is dropped.
async function runImport(body, name) {
  const seq = ++importSeq;
  const query = new URLSearchParams({ name: name });
  if (importFile !== null) {
    query.set('row', $('import-row').value);
  }
  $('import-apply').disabled = true;
  document.body.dataset.importing = String(seq);
  say('Fitting…');
  try {
    const answer = await api('/api/gradient/import?' + query, { method: 'POST', body: body });
    if (seq === importSeq) {
      showImport(answer);
      say('');
    }
  } catch (e) {
    if (seq === importSeq) {
      fitted = null;
      $('import-result').hidden = true;
      say(e.message, true);
    }
  }
  if (seq === importSeq) {
    document.body.dataset.imported = String(seq);
  }
}

function importText() {
  importFile = null;
  runImport($('import-css').value, '');
}

function importFromFile(file) {
  if (!file || tooLarge(file)) {
    return;
  }
  importFile = file;
  $('import-row-box').hidden = true;
  runImport(file, file.name);
}

$('import-fit').addEventListener('click', importText);
$('import-css').addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && !event.shiftKey) {
    event.preventDefault();
    importText();
  }
});
$('import-file').addEventListener('change', (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  importFromFile(file);
});
$('import-row').addEventListener('input', () => {
  $('import-row-value').textContent = $('import-row').value;
});
$('import-row').addEventListener('change', () => {
  $('import-row-value').textContent = $('import-row').value;
  if (importFile !== null) {
    runImport(importFile, importFile.name);
  }
});
const dropZone = $('import-section');
dropZone.addEventListener('dragover', (event) => {
  event.preventDefault();
  dropZone.classList.add('dropping');
});
dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dropping'));
dropZone.addEventListener('drop', (event) => {
  event.preventDefault();
  dropZone.classList.remove('dropping');
  importFromFile(event.dataTransfer.files[0]);
});

$('import-apply').addEventListener('click', () => {
  if (fitted !== null) {
    act('/api/gradient/apply', { json: { settings: fitted.settings } });
  }
});

$('export').addEventListener('click', () => {
  const form = $('export-form').value;
  download('/api/gradient/export', { form: form }, 'morvane.' + form, "The panel's gradient exported (" + form + ').');
});

refresh().then(requestPreview);
