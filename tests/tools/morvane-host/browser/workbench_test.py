#!/usr/bin/python3
"""Drives `morvane-host serve` in a real browser (Chromium through
chromedriver), as a person would, and checks what the page shows against the
tool's own `eval` and `show`.

    MORVANE_HOST=build/native/module/morvane-host /usr/bin/python3 tests/tools/morvane-host/browser/workbench_test.py

MORVANE_BROWSER_OUT names a folder for downloads and screenshots (default: a
temporary one); MORVANE_SCREENSHOT_DIR, when set, receives the screenshots of
both nodes' pages (the README's come from here with docs/). The last line is
"browser: N passed, N failed".
"""

import http.client
import glob
import json
import os
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile
import zlib

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), *[os.pardir] * 4))
TOOL = os.path.abspath(os.environ.get("MORVANE_HOST", os.path.join(REPO, "build/native/module/morvane-host")))
OUT = os.environ.get("MORVANE_BROWSER_OUT") or tempfile.mkdtemp(prefix="morvane-browser-")
SHOTS = os.environ.get("MORVANE_SCREENSHOT_DIR")
IMAGE = os.path.join(REPO, "tests/data/columns5x3.png")
NOT_AN_IMAGE = os.path.join(REPO, "tests/data/not_an_image.png")

# The panels' value ids, by the names `show` prints.
IDS = {
    "key0": "0x8001", "key1": "0x8002", "key2": "0x8003", "color": "0x8004",
    "col0": "0x8005", "col1": "0x8006", "col2": "0x8007", "col3": "0x8008",
    "ext0": "0x8009", "ext1": "0x800a", "ext2": "0x800b", "ext3": "0x800c",
    "curve0": "0x800d", "curve1": "0x800e", "curve2": "0x800f", "curve3": "0x8010",
    "image": "0x8011", "texv": "0x8013",
}
WAIT = 20  # seconds for anything the page does


def tool(*args, cwd=None):
    done = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60, cwd=cwd)
    if done.returncode != 0:
        raise AssertionError("morvane-host %s failed: %s" % (" ".join(args), done.stderr))
    return done.stdout


def evaluate(args, ts):
    """The tool's colours for each Input value t."""
    lines = tool("eval", *args, *[repr(t) for t in ts]).split()
    values = [float(v) for v in lines]
    return [values[i:i + 3] for i in range(0, len(values), 3)]


def shown(args):
    """`show` as a name -> text map."""
    result = {}
    for line in tool("show", *args).splitlines():
        name, _, value = line.partition(" = ")
        result[name] = value
    return result


def byte(v):
    v = 0.0 if v != v else min(1.0, max(0.0, v))
    return int(v * 255.0 + 0.5)


class Server:
    """One `serve` on a free port of 127.0.0.1."""

    def __init__(self, *args, state=None):
        # The kept session goes to a state folder of the test's, never the user's.
        self.state = state or tempfile.mkdtemp(prefix="morvane-state-", dir=OUT)
        environment = dict(os.environ, XDG_STATE_HOME=self.state)
        self.process = subprocess.Popen([TOOL, "serve", "--port", "0", *args], env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], WAIT)
        line = self.process.stdout.readline() if ready else ""
        marker = "http://127.0.0.1:"
        if marker not in line:
            self.process.kill()
            raise AssertionError("serve did not start: %r %s" % (line, self.process.stderr.read()))
        self.port = int(line.split(marker)[1].split("/")[0])
        self.url = "http://127.0.0.1:%d/" % self.port
        self.folder = os.readlink("/proc/%d/cwd" % self.process.pid)

    def request(self, method, path, body=None, headers=None, host=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT)
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        connection.putheader("Host", host or "127.0.0.1:%d" % self.port)
        for key, value in (headers or {}).items():
            connection.putheader(key, value)
        if body is not None:
            connection.putheader("Content-Length", str(len(body)))
        connection.endheaders()
        try:
            if body is not None:
                connection.send(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused before the whole body was sent
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, data

    def json_post(self, path, body, token=None):
        headers = {"X-Morvane-Token": token or self.token(), "Content-Type": "application/json"}
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        status, answer = self.request("POST", path, data, headers)
        return status, json.loads(answer)

    def raw(self, data, read_answer=True):
        """Sends bytes as they are; the status of the answer, or None when none came."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=WAIT) as connection:
            try:
                connection.sendall(data)
            except (BrokenPipeError, ConnectionResetError):
                pass
            if not read_answer:
                return None
            answer = b""
            try:
                while b"\r\n" not in answer:
                    chunk = connection.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
            except ConnectionResetError:
                pass
            return int(answer.split(b" ")[1]) if answer.startswith(b"HTTP/1.1 ") else None

    def reset_peak(self):
        """The peak from now on: the server is shared, and what earlier tests made it hold is theirs."""
        with open("/proc/%d/clear_refs" % self.process.pid, "w") as refs:
            refs.write("5")

    def peak_kb(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def files(self):
        """The private folder's files, relative to it."""
        found = set()
        for root, _, names in os.walk(self.folder):
            found.update(os.path.relpath(os.path.join(root, n), self.folder) for n in names)
        return found

    def token(self):
        status, page = self.request("GET", "/")
        text = page.decode()
        start = text.index('name="morvane-token" content="') + len('name="morvane-token" content="')
        return text[start:text.index('"', start)]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=WAIT)
        finally:
            self.process.stdout.close()
            self.process.stderr.close()


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    arguments = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", "--window-size=1280,1060",
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="morvane-chromium-")]
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")
    for argument in arguments:
        options.add_argument(argument)
    downloads = os.path.join(OUT, "downloads")
    os.makedirs(downloads, exist_ok=True)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver, downloads


class Page:
    """The workbench page as a person meets it."""

    def __init__(self, driver, server):
        self.driver = driver
        self.server = server
        driver.get(server.url)
        self.wait_preview(0)

    def wait(self, condition, what):
        try:
            return WebDriverWait(self.driver, WAIT).until(lambda d: condition())
        except TimeoutException:
            raise AssertionError("timed out waiting for " + what + "; page says: " +
                                 self.driver.find_element(By.ID, "message").text)

    def preview_counts(self):
        data = self.driver.execute_script("return [document.body.dataset.previewWanted, document.body.dataset.previewShown]")
        return [int(v) if v else 0 for v in data]

    def wait_preview(self, before):
        """Until a preview asked for after `before` is on screen."""
        def done():
            wanted, shown = self.preview_counts()
            return wanted > before and shown == wanted
        self.wait(done, "the preview")

    def edit(self, action):
        before = self.preview_counts()[0]
        action()
        self.wait_preview(before)

    def control(self, name):
        return self.driver.find_element(By.CSS_SELECTOR, '.control[data-id="%s"]' % IDS[name])

    def type_into(self, element, text):
        element.send_keys(Keys.CONTROL, "a")
        element.send_keys(text, Keys.TAB)

    def set_number(self, name, text):
        self.edit(lambda: self.type_into(self.control(name).find_element(By.CSS_SELECTOR, "input.number"), text))

    def set_color(self, name, rgb):
        for field, text in zip(self.control(name).find_elements(By.CSS_SELECTOR, "input.channel"), rgb):
            self.edit(lambda: self.type_into(field, text))

    def choose(self, name, text):
        self.edit(lambda: Select(self.control(name).find_element(By.TAG_NAME, "select")).select_by_visible_text(text))

    def strip(self):
        return self.driver.find_element(By.ID, "strip").get_attribute("src")

    def strip_pixels(self):
        """The strip's middle row as [r, g, b] bytes, read from the image."""
        return self.driver.execute_script("""
            const img = document.getElementById('strip');
            const canvas = document.createElement('canvas');
            canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
            const context = canvas.getContext('2d');
            context.drawImage(img, 0, 0);
            const row = context.getImageData(0, img.naturalHeight >> 1, img.naturalWidth, 1).data;
            const out = [];
            for (let x = 0; x < img.naturalWidth; ++x) out.push([row[4 * x], row[4 * x + 1], row[4 * x + 2]]);
            return out;""")

    def values(self):
        """What the panel shows, in `show`'s terms, for the controls it has."""
        found = {}
        for name, hex_id in IDS.items():
            rows = self.driver.find_elements(By.CSS_SELECTOR, '.control[data-id="%s"]' % hex_id)
            if not rows:
                continue
            row = rows[0]
            kind = row.get_attribute("data-type")
            if kind == "color":
                found[name] = ",".join(f.get_attribute("value") for f in row.find_elements(By.CSS_SELECTOR, "input.channel"))
            elif kind in ("float", "percent"):
                found[name] = row.find_element(By.CSS_SELECTOR, "input.number").get_attribute("value")
            else:
                found[name] = Select(row.find_element(By.TAG_NAME, "select")).first_selected_option.text
        return found

    def shot(self, name):
        path = os.path.join(OUT, name)
        self.driver.save_screenshot(path)
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            shutil.copyfile(path, os.path.join(SHOTS, name))


def assert_pixels_match(test, pixels, colors, what):
    test.assertEqual(len(pixels), len(colors), what)
    for x, (pixel, color) in enumerate(zip(pixels, colors)):
        expected = [byte(v) for v in color]
        for channel in range(3):
            if abs(pixel[channel] - expected[channel]) > 1:
                test.fail("%s: column %d shows %s, eval gives %s" % (what, x, pixel, color))


def strip_ts(count):
    return [x / (count - 1) for x in range(count)]


class WorkbenchTest(unittest.TestCase):
    driver = None

    @classmethod
    def setUpClass(cls):
        cls.driver, cls.downloads = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def setUp(self):
        self.server = None

    def tearDown(self):
        if self.server is not None:
            folder = self.server.folder
            self.assertEqual(self.server.stop(), 0, "serve exits cleanly on SIGTERM")
            self.assertFalse(os.path.exists(folder), "the private folder is removed at exit")

    def serve(self, *args):
        self.server = Server(*args)
        return Page(self.driver, self.server)

    def test_edits_follow_eval(self):
        page = self.serve()
        self.assertIn("disabled", page.control("ext1").get_attribute("class"),
                      "a width the step curve does not use is shown disabled")
        sets = []
        for action, arguments in [
            (lambda: page.set_number("key1", "0.5"), ["--set", "key1=0.5"]),
            (lambda: page.choose("curve1", "linear"), ["--set", "curve1=linear"]),
            (lambda: page.set_color("col1", ["1", "0.25", "0"]), ["--set", "col1=1,0.25,0"]),
            (lambda: page.set_number("ext1", "50"), ["--set", "ext1=0.5"]),
        ]:
            with self.subTest(arguments=arguments):
                before = page.strip()
                action()
                sets += arguments
                self.assertNotEqual(page.strip(), before, "the preview changes")
                pixels = page.strip_pixels()
                assert_pixels_match(self, pixels, evaluate(sets, strip_ts(len(pixels))), " ".join(sets))
        self.assertNotIn("disabled", page.control("ext1").get_attribute("class"))
        self.assertEqual(page.values()["ext1"], "50", "a width is shown as a percentage")

        # Pointing at the strip reads t and the exact colour there.
        strip = self.driver.find_element(By.ID, "strip")
        ActionChains(self.driver).move_to_element_with_offset(strip, strip.size["width"] // 8, 0).perform()
        readout = self.driver.find_element(By.ID, "readout")
        page.wait(lambda: readout.get_attribute("data-t"), "the readout")
        t = float(readout.get_attribute("data-t"))
        self.assertGreater(t, 0.55)
        self.assertLess(t, 0.7)
        self.assertEqual(json.loads(readout.get_attribute("data-color")), evaluate(sets, [t])[0])

        # The colour picker sets the colour as its three fields do.
        page.edit(lambda: self.driver.execute_script("""
            const picker = document.querySelector('.control[data-id="0x8008"] input[type=color]');
            picker.value = '#0000ff';
            picker.dispatchEvent(new Event('change'));"""))
        self.assertEqual(page.values()["col3"], "0,0,1")
        page.shot("workbench-morvane.png")

    def test_connected_input_is_unavailable(self):
        page = self.serve()
        row = self.driver.find_element(By.CSS_SELECTOR, 'tr[data-input="Key 1"]')
        page.edit(lambda: (page.type_into(row.find_element(By.TAG_NAME, "input"), "0.3"),
                           row.find_element(By.CSS_SELECTOR, "button.connect").click()))
        key1 = page.control("key1")
        self.assertIn("unavailable", key1.get_attribute("class"))
        self.assertFalse(key1.find_element(By.CSS_SELECTOR, "input.number").is_enabled())
        pixels = page.strip_pixels()
        assert_pixels_match(self, pixels, evaluate(["--connect", "Key 1=0.3"], strip_ts(len(pixels))), "Key 1 connected")

        row = self.driver.find_element(By.CSS_SELECTOR, 'tr[data-input="Key 1"]')
        page.edit(lambda: row.find_element(By.CSS_SELECTOR, "button.disconnect").click())
        self.assertNotIn("unavailable", page.control("key1").get_attribute("class"))
        self.assertEqual(page.values()["key1"], "0.75", "the value comes back as it was")

    def test_image_upload_and_image_ramp(self):
        page = self.serve()
        page.edit(lambda: Select(self.driver.find_element(By.ID, "node-type")).select_by_value("KvM_MOR2"))
        page.wait(lambda: self.driver.find_element(By.ID, "panel-title").text == "Panel of Morvane2", "the Morvane2 panel")
        popup = Select(page.control("image").find_element(By.TAG_NAME, "select"))
        self.assertEqual([o.text for o in popup.options], ["(none)", "(load Image)"])

        def load(path):
            Select(page.control("image").find_element(By.TAG_NAME, "select")).select_by_visible_text("(load Image)")
            dialog = self.driver.find_element(By.ID, "requester")
            page.wait(dialog.is_displayed, "the file requester")
            self.assertEqual(self.driver.find_element(By.ID, "requester-title").text, "Load Clip or Still")
            self.driver.find_element(By.ID, "requester-file").send_keys(path)
            self.driver.find_element(By.ID, "requester-ok").click()

        # A file that is no image is refused, and the choice stays "(none)".
        load(NOT_AN_IMAGE)
        page.wait(lambda: "not an image" in self.driver.find_element(By.ID, "message").text, "the refusal")
        page.edit(lambda: load(IMAGE))
        page.wait(lambda: page.values()["image"] == "columns5x3.png", "the loaded image chosen")
        page.set_number("texv", "0.5")
        settings = ["--node", "Morvane2", "--image", IMAGE, "--set", "image=1", "--set", "texv=0.5"]
        pixels = page.strip_pixels()
        assert_pixels_match(self, pixels, evaluate(settings, strip_ts(len(pixels))), "image ramp")

        self.driver.find_element(By.CSS_SELECTOR, '.control[data-id="0x8012"] button').click()
        page.wait(lambda: "ImageEditor" in self.driver.find_element(By.ID, "commands").text, "the Edit Image command")
        page.shot("workbench-morvane2.png")

    def test_scene_save_and_open_match_show(self):
        page = self.serve()
        page.set_number("key0", "0.2")
        page.choose("curve2", "cube")
        page.set_number("ext2", "40")
        page.set_color("col2", ["0.1", "0.9", "0.5"])
        # Choosing a type the scene lacks adds a node of it; "Add node" adds another.
        page.edit(lambda: Select(self.driver.find_element(By.ID, "node-type")).select_by_value("KvM_MOR2"))
        page.set_number("key1", "0.6")
        page.edit(lambda: self.driver.find_element(By.ID, "node-add").click())
        page.set_number("texv", "0.8")
        labels = ["Morvane#1", "Morvane2#1", "Morvane2#2"]
        self.assertEqual(self.node_labels(), labels)
        files = {form: self.save_scene(page, form) for form in ("text", "binary")}
        scenes = {form: unpack(path)[0] for form, path in files.items()}
        expected = {label: shown(["--scene", scenes["text"], "--node", label]) for label in labels}
        for label in labels:
            self.assertEqual(shown(["--scene", scenes["binary"], "--node", label]), expected[label],
                             "both forms hold the same " + label)
        self.assertAlmostEqual(float(expected["Morvane#1"]["key0"]), 0.2, places=6)
        self.assertAlmostEqual(float(expected["Morvane2#2"]["texv"]), 0.8, places=6)

        # A new server, the scene opened from the page, each node picked, the page reloaded.
        self.assertEqual(self.server.stop(), 0)
        self.server = None
        page = self.serve()
        for form in ("binary", "text"):
            page.edit(lambda: self.driver.find_element(By.ID, "scene-file").send_keys(files[form]))
            self.assertEqual(self.node_labels(), labels, "the scene's nodes are listed")
            for index, label in enumerate(labels):
                with self.subTest(form=form, node=label):
                    button = self.driver.find_elements(By.CSS_SELECTOR, "#scene-node-list button")[index]
                    page.edit(button.click)
                    self.driver.refresh()
                    page.wait_preview(0)
                    picked = self.driver.find_element(By.CSS_SELECTOR, "#scene-node-list li.picked").text
                    self.assertEqual(picked, label)
                    self.assertEqual(page.values(), self.as_page(expected[label]))

    def save_scene(self, page, form):
        """Saves from the page; the downloaded archive's path."""
        target = os.path.join(self.downloads, "morvane-scene-%s.zip" % form)
        if os.path.exists(target):
            os.remove(target)
        Select(self.driver.find_element(By.ID, "scene-form")).select_by_value(form)
        self.driver.find_element(By.ID, "scene-save").click()

        def complete():
            try:
                return zipfile.ZipFile(target).testzip() is None
            except (OSError, zipfile.BadZipFile):
                return False
        page.wait(complete, "the download")
        return target

    def caption(self, page, name):
        return page.control(name).find_element(By.CSS_SELECTOR, ".caption").text

    def test_panel_speaks_names(self):
        cases = [
            # node, {control: caption}, group legends
            ("Morvane", {"color": "Virtual Key: Value 0", "col3": "Virtual Key: Value 1", "key0": "Key 0",
                         "col0": "Col 0", "ext0": "Ext 0", "curve0": "Curve 0", "curve3": "Curve 3"},
             ["Curves", "Keys"]),
            ("Morvane2", {"key0": "Key 0", "ext3": "Ext 3", "curve0": "Curve 0", "texv": "TextureV",
                          "image": "Image"}, ["Curves"]),
        ]
        for node, captions, groups in cases:
            with self.subTest(node):
                page = self.serve("--node", node)
                for name, caption in captions.items():
                    self.assertEqual(self.caption(page, name), caption, name)
                    self.assertIn(IDS[name], page.control(name).get_attribute("title"), "the id is in the tooltip")
                legends = [e.text for e in self.driver.find_elements(By.CSS_SELECTOR, "fieldset.group legend")]
                self.assertEqual(legends, groups)
                self.assertNotIn("0x", self.driver.find_element(By.ID, "panel").text, "no id is shown")
                self.assertEqual(self.server.stop(), 0)
                self.server = None

    def test_refused_entry_snaps_back(self):
        page = self.serve()
        field = page.control("key1").find_element(By.CSS_SELECTOR, "input.number")
        for name, text, says in [("malformed", "0.5x", "malformed value for Key 1"),
                                 ("outside the range", "1.5", "Key 1 takes 0 to 1")]:
            with self.subTest(name):
                page.type_into(field, text)
                refusal = page.control("key1").find_element(By.CSS_SELECTOR, ".refusal")
                page.wait(lambda: says in refusal.text, "the refusal beside the field")
                page.wait(lambda: field.get_attribute("value") == "0.75", "the field's old value")
                self.assertNotIn("0x8002", refusal.text)
        # A colour outside 0 to 1 is refused with the range, as --set refuses it.
        channel = page.control("col0").find_elements(By.CSS_SELECTOR, "input.channel")[1]
        page.type_into(channel, "2")
        refusal = page.control("col0").find_element(By.CSS_SELECTOR, ".refusal")
        page.wait(lambda: "Col 0 takes r,g,b each from 0 to 1" in refusal.text, "the colour's refusal")
        page.wait(lambda: channel.get_attribute("value") == "0.5", "the channel's old value")
        page.set_number("key1", "0,6")
        self.assertEqual(page.values()["key1"], "0.6", "a decimal comma is taken")
        self.assertEqual(page.control("key1").find_element(By.CSS_SELECTOR, ".refusal").text, "")

    def test_readout_follows_node_switch(self):
        page = self.serve("--image", IMAGE)
        strip = self.driver.find_element(By.ID, "strip")
        ActionChains(self.driver).move_to_element_with_offset(strip, strip.size["width"] // 4, 0).perform()
        readout = self.driver.find_element(By.ID, "readout")
        page.wait(lambda: readout.get_attribute("data-t"), "the readout")
        t = float(readout.get_attribute("data-t"))
        page.edit(lambda: Select(self.driver.find_element(By.ID, "node-type")).select_by_value("KvM_MOR2"))
        expected = evaluate(["--node", "Morvane2"], [t])[0]
        page.wait(lambda: json.loads(readout.get_attribute("data-color")) == expected, "the readout of Morvane2")

    def test_single_image_is_chosen(self):
        page = self.serve("--node", "Morvane2", "--image", IMAGE)
        self.assertEqual(page.values()["image"], "columns5x3.png")
        pixels = page.strip_pixels()
        assert_pixels_match(self, pixels, evaluate(["--node", "Morvane2", "--image", IMAGE, "--set", "image=1"],
                                                   strip_ts(len(pixels))), "the one image chosen")

    def test_scene_archives_carry_images(self):
        # Workbench to CLI: an uploaded image travels in the archive.
        page = self.serve("--node", "Morvane2", "--image", IMAGE)
        page.set_number("texv", "0.7")
        scene, names = unpack(self.save_scene(page, "text"))
        self.assertEqual(sorted(names), ["morvane-scene/columns5x3.png", "morvane-scene/morvane.scene"])
        with open(scene) as f:
            self.assertIn('"columns5x3.png"', f.read(), "the image is named beside the scene")
        pixels = page.strip_pixels()
        assert_pixels_match(self, pixels, evaluate(["--scene", scene], strip_ts(len(pixels))), "the saved scene")

        # CLI to workbench: a scene naming ../imgs/x.png, in an archive of its folder.
        project = os.path.join(OUT, "project")
        shutil.rmtree(project, ignore_errors=True)
        os.makedirs(os.path.join(project, "imgs"))
        os.makedirs(os.path.join(project, "scenes"))
        shutil.copyfile(IMAGE, os.path.join(project, "imgs", "x.png"))
        cli_scene = os.path.join(project, "scenes", "a.scene")
        tool("save", "--node", "Morvane2", "--image", "imgs/x.png", "--set", "image=1", "--set", "texv=0.3",
             "--out", "scenes/a.scene", cwd=project)
        with open(cli_scene) as f:
            self.assertIn('"../imgs/x.png"', f.read())
        archive = os.path.join(OUT, "project.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for part in ("scenes/a.scene", "imgs/x.png"):
                z.write(os.path.join(project, part), "project/" + part)
        page.edit(lambda: self.driver.find_element(By.ID, "scene-file").send_keys(archive))
        self.assertEqual(page.values()["image"], "x.png")
        pixels = page.strip_pixels()
        assert_pixels_match(self, pixels, evaluate(["--scene", cli_scene], strip_ts(len(pixels))), "the opened archive")

    def node_labels(self):
        return [b.text for b in self.driver.find_elements(By.CSS_SELECTOR, "#scene-node-list button")]

    @staticmethod
    def as_page(show):
        """`show`'s texts as the panel shows them: widths as percentages."""
        page = dict(show)
        if "image" in page:
            page["image"] = page["image"].split(" ", 1)[1]  # "1 name": position, then name
        for name in ("ext0", "ext1", "ext2", "ext3"):
            if name in page:
                page[name] = repr(round(float(page[name]) * 100, 10)).removesuffix(".0")
        return page

    def import_css(self, page, text):
        """Pastes a CSS gradient and fits it; the import's count."""
        field = self.driver.find_element(By.ID, "import-css")
        field.clear()
        field.send_keys(text)
        self.driver.find_element(By.ID, "import-fit").click()
        return self.driver.execute_script("return Number(document.body.dataset.importing)")

    def wait_import(self, page, seq):
        page.wait(lambda: self.driver.execute_script("return document.body.dataset.imported") == str(seq),
                  "the import")
        self.assertFalse(self.driver.find_element(By.ID, "import-result").get_attribute("hidden"),
                         "the strips are shown; page says: " + self.driver.find_element(By.ID, "message").text)
        caption = self.driver.find_element(By.ID, "import-deltae")
        return float(caption.get_attribute("data-mean")), float(caption.get_attribute("data-max"))

    def export(self, page, form):
        """Exports from the page; the downloaded file's bytes."""
        target = os.path.join(self.downloads, "morvane." + form)
        if os.path.exists(target):
            os.remove(target)
        Select(self.driver.find_element(By.ID, "export-form")).select_by_value(form)
        self.driver.find_element(By.ID, "export").click()
        # Chromium writes into a .crdownload file and renames it when the
        # last byte is in: the name appears whole.
        page.wait(lambda: os.path.exists(target) and not any(
            name.endswith(".crdownload") for name in os.listdir(self.downloads)), "the export")
        with open(target, "rb") as f:
            return f.read()

    def test_import_gradient(self):
        page = self.serve()
        rainbow = "linear-gradient(90deg, red, orange, yellow, green, blue, violet)"
        css = "linear-gradient(90deg, #0b1d51 0%, #8c3f8c 35%, #f2a65a 70%, #fff3b0 100%)"
        fit = json.loads(tool("fit", css, "--json"))
        sets = [a for line in tool("fit", css).splitlines() if not line.startswith("#")
                for a in ("--set", line)]

        # A second import while the first runs: the page shows the newest.
        self.import_css(page, rainbow)
        mean, worst = self.wait_import(page, self.import_css(page, css))
        self.assertAlmostEqual(mean, fit["deltaE"]["mean"], places=9, msg="the page's ΔE is the tool's")
        self.assertAlmostEqual(worst, fit["deltaE"]["max"], places=9)

        # Apply sets every fitted value, and the preview follows.
        page.edit(lambda: self.driver.find_element(By.ID, "import-apply").click())
        self.assertEqual(page.values(), self.as_page(shown(sets)))
        pixels = page.strip_pixels()
        assert_pixels_match(self, pixels, evaluate(sets, strip_ts(len(pixels))), "the applied fit")

        # Each form is what `export` writes for the same settings.
        for form in ("ggr", "css", "png", "csv"):
            with self.subTest(form=form):
                path = os.path.join(OUT, "cli-export." + form)
                tool("export", *sets, "--as", form, "--out", path)
                with open(path, "rb") as f:
                    self.assertEqual(self.export(page, form), f.read())

        # An image's row, fitted again when the row moves.
        self.driver.find_element(By.ID, "import-file").send_keys(IMAGE)
        for row in ("0.5", "0"):
            with self.subTest(row=row):
                if row != "0.5":
                    seq = self.driver.execute_script("""
                        const slider = document.getElementById('import-row');
                        slider.value = arguments[0];
                        slider.dispatchEvent(new Event('change'));
                        return Number(document.body.dataset.importing);""", row)
                else:
                    page.wait(lambda: self.driver.execute_script("return document.body.dataset.importing") != "2",
                              "the image's import")
                    seq = int(self.driver.execute_script("return document.body.dataset.importing"))
                mean, _ = self.wait_import(page, seq)
                cli = json.loads(tool("fit", "--image", IMAGE, "--row", row, "--json"))
                self.assertAlmostEqual(mean, cli["deltaE"]["mean"], places=9)
                self.assertTrue(self.driver.find_element(By.ID, "import-row-box").is_displayed())
        page.shot("workbench-import.png")

        # A source that is no gradient is said, and nothing is applied.
        self.import_css(page, "linear-gradient(90deg, nocolour, blue)")
        page.wait(lambda: "nocolour" in self.driver.find_element(By.ID, "message").text, "the refusal")
        self.assertTrue(self.driver.find_element(By.ID, "import-apply").get_attribute("disabled"))

    def test_presets_card_and_command_line(self):
        page = self.serve()
        presets = sorted(os.path.splitext(os.path.basename(p))[0] for p in glob.glob(os.path.join(REPO, "presets/*.scene")))
        buttons = self.driver.find_elements(By.CSS_SELECTOR, "#presets button")
        self.assertEqual([b.text for b in buttons], presets, "the shipped presets, one button each")
        for name in ("viridis", "inferno"):
            with self.subTest(name):
                page.edit(lambda: self.driver.find_element(By.CSS_SELECTOR, '#presets button[data-preset="%s"]' % name).click())
                expected = self.as_page(shown(["--scene", os.path.join(REPO, "presets", name + ".scene")]))
                self.assertEqual(page.values(), expected, "one click sets the preset's values")
                self.assertEqual(self.driver.find_element(By.ID, "opened").text, "Opened: preset " + name)
                card = self.driver.find_element(By.ID, "card").text
                # The command line on the page gives the card beside the panel.
                words = shlex.split(self.driver.find_element(By.ID, "command-line").text)
                self.assertEqual(words[0], "morvane-host")
                self.assertIn("--set", words)
                self.assertTrue(all(not w.startswith("ext") or w.endswith("%") for w in words), "widths in %, as the page")
                self.assertEqual(tool(*words[1:]).strip(), card.strip())
                self.assertEqual(tool("show", "--card", "--scene", os.path.join(REPO, "presets", name + ".scene")).strip(),
                                 card.strip(), "the card is show --card's")
        copy = self.driver.find_element(By.ID, "card-copy")
        copy.click()
        page.wait(lambda: copy.get_attribute("data-copied"), "the copy")
        self.assertEqual(copy.get_attribute("data-copied").strip(), self.driver.find_element(By.ID, "card").text.strip())

    def test_undo_redo_and_reset(self):
        page = self.serve()
        defaults = page.values()
        page.set_number("key1", "0.5")
        after_key = page.values()
        page.choose("curve1", "linear")
        after_curve = page.values()

        def keys(*chord):
            self.driver.find_element(By.TAG_NAME, "h1").click()  # out of the fields
            actions = ActionChains(self.driver)
            for key in chord[:-1]:
                actions.key_down(key)
            actions.send_keys(chord[-1])
            for key in reversed(chord[:-1]):
                actions.key_up(key)
            page.edit(actions.perform)

        steps = [
            ("Ctrl+Z undoes the curve", lambda: keys(Keys.CONTROL, "z"), after_key),
            ("Ctrl+Z undoes the key", lambda: keys(Keys.CONTROL, "z"), defaults),
            ("Ctrl+Shift+Z redoes the key", lambda: keys(Keys.CONTROL, Keys.SHIFT, "z"), after_key),
            ("the Redo button redoes the curve", lambda: page.edit(self.driver.find_element(By.ID, "redo").click), after_curve),
            ("Reset gives the defaults", lambda: page.edit(self.driver.find_element(By.ID, "reset").click), defaults),
            ("Undo takes the reset back", lambda: page.edit(self.driver.find_element(By.ID, "undo").click), after_curve),
        ]
        for name, action, expected in steps:
            with self.subTest(name):
                action()
                self.assertEqual(page.values(), expected)

    def test_kept_session_is_offered_back(self):
        page = self.serve()
        state = self.server.state
        page.set_number("key0", "0.2")
        kept = glob.glob(os.path.join(state, "morvane-host", "*"))
        self.assertEqual(len(kept), 1, "one file in the user's state folder")
        self.assertTrue(zipfile.is_zipfile(kept[0]), "written whole")
        unsaved = "const e = new Event('beforeunload', {cancelable: true}); window.dispatchEvent(e); return e.defaultPrevented"
        self.assertTrue(self.driver.execute_script(unsaved), "a page with unsaved changes asks before it closes")

        # The server stops: the page says so, and how to start it again.
        self.assertEqual(self.server.stop(), 0)
        self.server = None
        page.type_into(page.control("key1").find_element(By.CSS_SELECTOR, "input.number"), "0.6")
        stopped = self.driver.find_element(By.ID, "stopped")
        page.wait(stopped.is_displayed, "the note that the server stopped")
        self.assertIn("morvane-host serve", stopped.text)
        self.assertIn("--restore", stopped.text)
        self.assertNotIn("Failed to fetch", self.driver.find_element(By.TAG_NAME, "body").text)

        cases = [
            # name, serve's arguments, whether the page offers it, key0 at the start
            ("offered on the page", [], True, "0.35"),
            ("--fresh: neither offered nor restored", ["--fresh"], False, "0.35"),
            ("--restore: restored at start", ["--restore"], False, "0.2"),
        ]
        for name, arguments, offered, key0 in cases:
            with self.subTest(name):
                self.server = Server(*arguments, state=state)
                try:
                    page = Page(self.driver, self.server)
                    self.assertEqual(self.driver.find_element(By.ID, "kept").is_displayed(), offered)
                    self.assertEqual(page.values()["key0"], key0)
                    if offered:
                        self.assertIn("Restore the session of", self.driver.find_element(By.ID, "kept").text)
                        page.edit(self.driver.find_element(By.ID, "kept-restore").click)
                        self.assertEqual(page.values()["key0"], "0.2")
                        self.assertFalse(self.driver.find_element(By.ID, "kept").is_displayed())
                finally:
                    # A failed row leaves no server behind.
                    self.assertEqual(self.server.stop(), 0)
                    self.server = None
        empty = tempfile.mkdtemp(prefix="morvane-state-", dir=OUT)
        done = subprocess.run([TOOL, "serve", "--port", "0", "--restore"], capture_output=True, text=True,
                              timeout=WAIT, env=dict(os.environ, XDG_STATE_HOME=empty))
        self.assertEqual(done.returncode, 1)
        self.assertIn("no session is kept at " + empty, done.stderr)

    def test_keys_on_the_strip_and_short_numbers(self):
        page = self.serve()
        markers = self.driver.find_elements(By.CSS_SELECTOR, "#markers .marker")
        self.assertEqual([m.get_attribute("aria-label") for m in markers], ["Key 0", "Key 1", "Key 2"])
        strip = self.driver.find_element(By.ID, "strip")
        # Key 1 dragged to the strip's middle.
        page.edit(lambda: ActionChains(self.driver).click_and_hold(markers[1]).move_to_element(strip)
                  .release().perform())
        key1 = page.values()["key1"]
        self.assertLess(abs(float(key1) - 0.5), 2 / strip.size["width"], key1)
        self.assertLessEqual(len(key1), 6, "the shortest number for the place: " + key1)
        pixels = page.strip_pixels()
        assert_pixels_match(self, pixels, evaluate(["--set", "key1=" + key1], strip_ts(len(pixels))), "dragged key")
        # The arrow keys move a marker too.
        page.edit(lambda: markers[1].send_keys(Keys.ARROW_RIGHT))
        self.assertAlmostEqual(float(page.values()["key1"]), float(key1) + 0.01, places=3)

        # The picker and the slider give the shortest numbers that read back.
        page.edit(lambda: self.driver.execute_script("""
            const picker = document.querySelector('.control[data-id="0x8006"] input[type=color]');
            picker.value = '#8e4021';
            picker.dispatchEvent(new Event('change'));"""))
        channels = page.values()["col1"].split(",")
        self.assertEqual([round(float(c) * 255) for c in channels], [0x8e, 0x40, 0x21])
        self.assertTrue(all(len(c) <= 5 for c in channels), channels)
        page.edit(lambda: self.driver.execute_script("""
            const slider = document.querySelector('.control[data-id="0x8001"] input[type=range]');
            slider.value = '0.123456789';
            slider.dispatchEvent(new Event('change'));"""))
        self.assertEqual(page.values()["key0"], "0.123")

    def test_every_control_is_reached_and_named(self):
        page = self.serve()
        body = self.driver.find_element(By.TAG_NAME, "body")
        body.click()
        reached = []
        for _ in range(200):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            element = self.driver.switch_to.active_element
            reached.append(element.get_attribute("id") or element.get_attribute("aria-label") or element.text)
        for name in ("Open scene", "File…", "Key 1", "reset", "card-copy", "command-copy", "viridis"):
            self.assertTrue(any(name == r or name in r.split("\n") for r in reached), name + " is reached with Tab")
        # Each field is named by its control's caption for a screen reader.
        for row in self.driver.find_elements(By.CSS_SELECTOR, "#panel .control"):
            caption = row.find_element(By.CSS_SELECTOR, ".label").text
            for field in row.find_elements(By.CSS_SELECTOR, "input, select"):
                with self.subTest(caption):
                    self.assertTrue(field.get_attribute("aria-label").startswith(caption), field.get_attribute("aria-label"))
        self.assertEqual(page.control("ext1").find_element(By.CSS_SELECTOR, "input.number").get_attribute("aria-label"),
                         "Ext 1 in %", "the field says its unit")

    def test_morvane2_says_why_fit_is_off(self):
        page = self.serve("--node", "Morvane2")
        for button in ("import-fit", "import-apply", "export"):
            self.assertFalse(self.driver.find_element(By.ID, button).is_enabled(), button)
        note = self.driver.find_element(By.ID, "import-note")
        self.assertTrue(note.is_displayed())
        self.assertIn("Morvane2 takes its colours from an image", note.text)
        self.assertTrue(self.driver.find_element(By.ID, "image-note").is_displayed(), "no image chosen: said")
        self.assertEqual(self.driver.find_element(By.ID, "export").text, "Export the panel's gradient")
        self.assertEqual(self.server.stop(), 0)
        self.server = None
        page = self.serve("--node", "Morvane2", "--image", IMAGE)
        self.assertFalse(self.driver.find_element(By.ID, "image-note").is_displayed(), "an image chosen: no note")

    def test_stale_previews_are_dropped(self):
        self.server = Server()
        status, newer = self.server.json_post("/api/preview", {"seq": 1000})
        self.assertEqual(status, 200)
        self.assertNotIn("stale", newer)
        status, older = self.server.json_post("/api/preview", {"seq": 999})
        self.assertEqual((status, older), (200, {"seq": 999, "stale": True}))

    def test_refused_requests(self):
        self.server = Server("--max-upload", "4096")
        server = self.server
        token = server.token()
        good = {"X-Morvane-Token": token, "Content-Type": "application/json"}
        upload = {"X-Morvane-Token": token, "Content-Type": "application/octet-stream"}
        set_key = json.dumps({"id": "0x8001", "value": "0.5"}).encode()
        cases = [
            ("foreign Host", "GET", "/api/state", None, {}, "evil.example:%d" % server.port, 403),
            ("Host at another port", "GET", "/", None, {}, "localhost:%d" % (server.port + 1), 403),
            ("no token", "POST", "/api/set", set_key, {"Content-Type": "application/json"}, None, 403),
            ("wrong token", "POST", "/api/set", set_key, {"X-Morvane-Token": "0" * len(token)}, None, 403),
            ("oversized upload", "POST", "/api/scene/open", b"x" * 5000, good, None, 413),
            ("malformed JSON", "POST", "/api/set", b"{", good, None, 400),
            ("unknown control", "POST", "/api/set", json.dumps({"id": 7, "value": "1"}).encode(), good, None, 400),
            ("malformed number", "POST", "/api/set", json.dumps({"id": "0x8001", "value": "0.5x"}).encode(), good, None, 400),
            ("field of the wrong type", "POST", "/api/set", json.dumps({"id": "0x8001", "value": "1", "event": 5}).encode(), good, None, 400),
            ("scene form of the wrong type", "POST", "/api/scene/save", json.dumps({"form": 1}).encode(), good, None, 400),
            ("preview without a count", "POST", "/api/preview", json.dumps({"seq": -1}).encode(), good, None, 400),
            ("unknown input", "POST", "/api/connect", json.dumps({"input": "Nope", "value": "1"}).encode(), good, None, 400),
            ("not a scene", "POST", "/api/scene/open", b"hello", upload, None, 400),
            ("unknown node type", "POST", "/api/node", json.dumps({"server": "Nope"}).encode(), good, None, 400),
            ("unknown page", "GET", "/etc/passwd", None, {}, None, 404),
        ]
        for name, method, path, body, headers, host, status in cases:
            with self.subTest(name):
                got, data = server.request(method, path, body, headers, host)
                self.assertEqual(got, status, data)
                self.assertTrue(json.loads(data)["error"], "a refusal carries a message")
        # A scene that names an image outside the uploads is refused.
        outside = os.path.join(OUT, "outside.scene")
        tool("save", "--node", "Morvane2", "--image", IMAGE, "--set", "image=1", "--force", "--out", outside)
        with open(outside, "rb") as f:
            got, data = server.request("POST", "/api/scene/open", f.read(), upload)
        self.assertEqual(got, 400)
        self.assertIn("outside", json.loads(data)["error"])
        # An upload's name never leads out of the private folder.
        with open(IMAGE, "rb") as f:
            got, data = server.request("POST", "/api/set-file?id=0x8011&value=1&name=..%2F..%2Fescape.png",
                                       f.read(), upload)
        self.assertEqual(got, 400, "the colour-band node has no image control")
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(server.folder), "escape.png")))
        # The server took all that and still answers.
        got, data = server.request("POST", "/api/set", set_key, good)
        self.assertEqual(got, 200)
        self.assertTrue(json.loads(data)["taken"])


class HostileServerTest(unittest.TestCase):
    """Hostile requests against `serve` itself, through sockets; no browser."""

    def setUp(self):
        self.server = Server("--max-upload", "65536")

    def tearDown(self):
        folder = self.server.folder
        self.assertEqual(self.server.stop(), 0, "serve exits cleanly on SIGTERM")
        self.assertFalse(os.path.exists(folder), "the private folder is removed at exit")

    def head(self, request_line, lines, body=b""):
        host = "Host: 127.0.0.1:%d" % self.server.port
        return ("\r\n".join([request_line, host, *lines]) + "\r\n\r\n").encode() + body

    def test_refused_before_the_body_is_read(self):
        token = "X-Morvane-Token: " + self.server.token()
        deep = b'{"id": ' + b"[" * 20000 + b"]" * 20000 + b"}"
        for route in ("/api/set", "/api/press", "/api/connect", "/api/scene/pick"):
            with self.subTest("deep JSON to " + route):
                status, answer = self.server.json_post(route, deep)
                self.assertEqual(status, 400)
                self.assertIn("deeper than 64", answer["error"])
                self.assertLess(len(answer["error"]), 200, "no long echo")
        huge = "Content-Length: %d" % (200 << 20)
        cases = [
            # name, bytes sent (the body, if any, never sent in full), status
            ("100,000 levels of JSON", self.head("POST /api/set HTTP/1.1", [
                token, "Content-Type: application/json", "Content-Length: 200000"], b"[" * 100000), 413),
            ("GET with a body", self.head("GET /api/state HTTP/1.1", [huge]), 413),
            ("GET with a chunked body", self.head("GET / HTTP/1.1", ["Transfer-Encoding: chunked"]), 413),
            ("upload past --max-upload", self.head("POST /api/scene/open HTTP/1.1", [token, huge,
                                                   "Content-Type: application/octet-stream"]), 413),
            ("chunked upload past --max-upload", self.head(
                "POST /api/scene/open HTTP/1.1", [token, "Transfer-Encoding: chunked",
                                                  "Content-Type: application/octet-stream"],
                b"".join(b"4000\r\n" + b"x" * 0x4000 + b"\r\n" for _ in range(12)) + b"0\r\n\r\n"), 413),
            ("a chunked set within the limits", self.head(
                "POST /api/set HTTP/1.1", [token, "Transfer-Encoding: chunked", "Content-Type: application/json"],
                b"6;x=y\r\n{\"id\":\r\n1a\r\n \"0x8001\", \"value\": \"0.5\"}\r\n0\r\n\r\n"), 200),
            ("200 header lines", self.head("GET / HTTP/1.1", ["X-Line-%d: x" % i for i in range(200)]), 431),
            ("a 20 KB header", self.head("GET / HTTP/1.1", ["X-Long: " + "x" * 20000]), 431),
            ("a form to a JSON route", self.head("POST /api/set HTTP/1.1", [
                token, "Content-Type: application/x-www-form-urlencoded", "Content-Length: 9000"], b"a" * 9000), 415),
            ("two lengths", self.head("POST /api/set HTTP/1.1", [
                token, "Content-Type: application/json", "Content-Length: 2", "Content-Length: 3"], b"{}"), 400),
            ("length and chunked", self.head("POST /api/set HTTP/1.1", [
                token, "Content-Type: application/json", "Content-Length: 2", "Transfer-Encoding: chunked"]), 400),
        ]
        for name, data, status in cases:
            with self.subTest(name):
                self.assertEqual(self.server.raw(data), status)
        got, data = self.server.request("POST", "/api/set", json.dumps({"id": "0x8001", "value": "0.5"}).encode(),
                                        {"X-Morvane-Token": self.server.token(), "Content-Type": "application/json"})
        self.assertEqual(got, 200, "the server took all that and still answers")

    def test_framing_and_text_at_their_edges(self):
        """The README's limits are the server's, byte for byte; text that is no UTF-8 is a 400."""
        token = "X-Morvane-Token: " + self.server.token()
        upload = [token, "Transfer-Encoding: chunked", "Content-Type: application/octet-stream"]

        def line(n):  # a request line of n bytes, its CRLF counted
            return "GET /?" + "a" * (n - 17) + " HTTP/1.1"

        def field(n):  # a header line of n bytes, its CRLF counted
            return "X-Long: " + "x" * (n - 10)

        cases = [
            ("a chunk size with 0x", self.head("POST /api/scene/open HTTP/1.1", upload, b"0x100000\r\n"), 400),
            ("a chunk size after a blank", self.head("POST /api/scene/open HTTP/1.1", upload, b" 100000\r\n"), 400),
            ("the longest request line", self.head(line(8192), []), 200),
            ("a request line a byte longer", self.head(line(8193), []), 414),
            ("the longest header line", self.head("GET / HTTP/1.1", [field(8192)]), 200),
            ("a header line a byte longer", self.head("GET / HTTP/1.1", [field(8193)]), 431),
        ]
        for name, data, status in cases:
            with self.subTest(name):
                self.assertEqual(self.server.raw(data), status)
        octets = {"X-Morvane-Token": self.server.token(), "Content-Type": "application/octet-stream"}
        wide = "\u00e9" * 30
        texts = [
            ("a file name that is no UTF-8", "POST", "/api/set-file?id=0x8011&value=1&name=%ff.png", b"x", octets),
            ("an import named in no UTF-8", "POST", "/api/gradient/import?name=%ff.css", b"red, blue", octets),
            ("pasted text that is no UTF-8", "POST", "/api/gradient/import",
             b"linear-gradient(red, \xff blue)", octets),
        ]
        for name, method, path, body, headers in texts:
            with self.subTest(name):
                status, answer = self.server.request(method, path, body, headers)
                self.assertEqual(status, 400, answer)
                self.assertIn("UTF-8", json.loads(answer)["error"])
        for name, route, body in [
                ("a long value echoed", "/api/set", {"id": "0x8001", "value": wide}),
                ("a long form echoed", "/api/scene/save", {"form": wide})]:
            with self.subTest(name):
                status, answer = self.server.json_post(route, body)
                self.assertEqual(status, 400, answer)
                self.assertIn("\u00e9" * 10, answer["error"], "the echo is cut on a character")

    def test_a_large_flat_image_costs_its_pixels_once(self):
        """An 8000 x 8000 flat PNG of 190 KB: one row of it is read, not 1.8 GB of numbers."""
        width = height = 8000
        row = b"\x00" + b"\x40\x80\xc0" * width
        packed = zlib.compressobj(9)
        data = b"".join(packed.compress(row) for _ in range(height)) + packed.flush()
        def part(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        png = (b"\x89PNG\r\n\x1a\n" + part(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
               part(b"IDAT", data) + part(b"IEND", b""))
        server = Server("--max-upload", str(len(png) + 1))
        try:
            headers = {"X-Morvane-Token": server.token(), "Content-Type": "application/octet-stream"}
            status, answer = server.request("POST", "/api/gradient/import?name=flat.png&row=0.5", png, headers)
            self.assertEqual(status, 200, answer)
            self.assertLess(server.peak_kb(), 600 << 10, "the image's 64 million pixels are decoded once, at 8 bits")
        finally:
            self.assertEqual(server.stop(), 0)

    def test_hostile_bodies_stay_small(self):
        """Items of a hostile body big enough to show in memory: the peak stays far below them."""
        self.server.reset_peak()
        token = "X-Morvane-Token: " + self.server.token()
        chunk = b"100000\r\n" + b"x" * 0x100000 + b"\r\n"
        sender = self.head("POST /api/scene/open HTTP/1.1", [token, "Transfer-Encoding: chunked",
                                                             "Content-Type: application/octet-stream"])
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=WAIT) as connection:
            try:
                connection.sendall(sender)
                for _ in range(200):
                    connection.sendall(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
        lines = b"".join(b"X-A: b\r\n" for _ in range(2000000))
        self.server.raw(b"GET / HTTP/1.1\r\n" + lines + b"\r\n")
        self.assertLess(self.server.peak_kb(), 100 << 10, "a 200 MiB body or 2 million lines are not kept")

    def test_slow_clients_do_not_stall_others(self):
        trickling = []
        for _ in range(50):
            connection = socket.create_connection(("127.0.0.1", self.server.port), timeout=WAIT)
            connection.sendall(b"GET / HTTP/1.1\r\n")
            trickling.append(connection)
        try:
            status, _ = self.server.request("GET", "/api/state")
            self.assertEqual(status, 200)
            # Answered while the slow ones still wait for their heads: a
            # server stalled behind them would have ended them first, at
            # their head's time limit.
            for connection in trickling:
                connection.setblocking(False)
                with self.assertRaises(BlockingIOError, msg="a normal request is answered beside 50 slow ones"):
                    connection.recv(1)
        finally:
            for connection in trickling:
                connection.close()

    def test_idle_and_trickling_clients_hold_no_one_else(self):
        """320 connections that send nothing and 64 uploads that trickle: the page is answered beside them."""
        token = "X-Morvane-Token: " + self.server.token()
        held = []
        try:
            for _ in range(320):
                held.append(socket.create_connection(("127.0.0.1", self.server.port), timeout=WAIT))
            for _ in range(64):
                connection = socket.create_connection(("127.0.0.1", self.server.port), timeout=WAIT)
                connection.sendall(self.head("POST /api/scene/open HTTP/1.1", [
                    token, "Content-Type: application/octet-stream", "Content-Length: 60000"], b"PK"))
                held.append(connection)
            status, _ = self.server.request("GET", "/")
            self.assertEqual(status, 200)
            for connection in held:
                connection.setblocking(False)
                with self.assertRaises(BlockingIOError, msg="answered while the others still wait"):
                    connection.recv(1)
        finally:
            for connection in held:
                connection.close()
        # One client past its share of connections is refused at once.
        crowd = []
        try:
            for _ in range(512):
                crowd.append(socket.create_connection(("127.0.0.1", self.server.port), timeout=WAIT))
            # Each connection counts once its own thread has taken it: probe
            # until the crowd is counted (a probe within the share is a 403).
            answers = set()
            for _ in range(200):
                answers.add(self.server.raw(b"GET / HTTP/1.1\r\n\r\n"))
                if 503 in answers:
                    break
            self.assertIn(503, answers)
            self.assertLessEqual(answers, {403, 503})
        finally:
            for connection in crowd:
                connection.close()

    def test_a_get_changes_nothing(self):
        status, _ = self.server.request("GET", "/api/preview?seq=9223372036854775807")
        self.assertNotEqual(status, 200)
        status, state = self.server.request("GET", "/api/state")
        self.assertEqual(json.loads(state)["previewSeq"], 0, "the preview count is the page's alone")
        for name, seq in [("past 2^53", 1 << 53), ("negative", -1), ("a text", "1")]:
            with self.subTest(name):
                self.assertEqual(self.server.json_post("/api/preview", {"seq": seq})[0], 400)
        self.assertEqual(self.server.json_post("/api/preview", {"seq": (1 << 53) - 1})[0], 200)

    def test_a_second_serve_on_the_port_is_refused(self):
        done = subprocess.run([TOOL, "serve", "--port", str(self.server.port)], capture_output=True,
                              text=True, timeout=WAIT)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("cannot listen on 127.0.0.1 port %d: in use" % self.server.port, done.stderr)
        self.assertIn("port %d is in use" % self.server.port, done.stderr)

    def test_scene_images_outside_the_uploads_are_refused(self):
        upload = {"X-Morvane-Token": self.server.token(), "Content-Type": "application/octet-stream"}
        outside = os.path.join(OUT, "outside-node.scene")
        tool("save", "--node", "Morvane2", "--image", IMAGE, "--set", "image=1", "--force", "--out", outside)
        with open(outside) as f:
            text = f.read()
        # The node's Image block alone names the file: no SceneImage block.
        start = text.index("  SceneImage {")
        node_only = text[:start] + text[text.index("  Node {"):]
        self.assertIn("Image {", node_only)
        for name, scene in [("in a SceneImage", text), ("in a node's Image block", node_only)]:
            with self.subTest(name):
                got, data = self.server.request("POST", "/api/scene/open", scene.encode(), upload)
                self.assertEqual(got, 400, data)
                self.assertIn("outside", json.loads(data)["error"])
        status, state = self.server.request("GET", "/api/state")
        self.assertEqual(json.loads(state)["images"], [], "no image of the refused scenes is loaded")

    def test_refused_uploads_leave_nothing(self):
        upload = {"X-Morvane-Token": self.server.token(), "Content-Type": "application/octet-stream"}
        before = self.server.files()
        with open(IMAGE, "rb") as f:
            image = f.read()
        with open(NOT_AN_IMAGE, "rb") as f:
            not_image = f.read()
        broken = b"MorvaneScene {\n  Node {\n    Type \"KvM_MORV\"\n    Keys {{{\n"
        cases = [
            ("an image for a node without an image control", "/api/set-file?id=0x8011&value=1&name=a.png", image),
            ("a scene that does not load", "/api/scene/open", broken),
            ("an archive naming a path outside", "/api/scene/open", zip_of({"../x.scene": b"MorvaneScene {\n}\n"})),
        ]
        for name, path, body in cases:
            with self.subTest(name):
                got, data = self.server.request("POST", path, body, upload)
                self.assertEqual(got // 100, 4, data)
                self.assertEqual(self.server.files(), before)
        self.server.json_post("/api/node", {"server": "KvM_MOR2"})
        got, _ = self.server.request("POST", "/api/set-file?id=0x8011&value=1&name=n.png", not_image, upload)
        self.assertEqual(got, 422)
        self.assertEqual(self.server.files(), before, "a file that is no image is removed")


def zip_of(files):
    """A zip archive of name -> bytes, deflated."""
    path = os.path.join(OUT, "archive.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    with open(path, "rb") as f:
        return f.read()


def unpack(archive):
    """Unpacks a saved scene beside the archive: the scene's path and the files."""
    folder = archive + ".d"
    shutil.rmtree(folder, ignore_errors=True)
    with zipfile.ZipFile(archive) as z:
        names = z.namelist()
        z.extractall(folder)
    scene = [n for n in names if n.endswith(".scene")]
    return os.path.join(folder, scene[0]), names


def main():
    if not os.access(TOOL, os.X_OK):
        print("browser: no tool at %s" % TOOL)
        print("browser: 0 passed, 1 failed")
        return 1
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in (WorkbenchTest, HostileServerTest))
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    # A test counts once however many of its subtests failed.
    failed = len({getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors})
    print("browser: %d passed, %d failed" % (result.testsRun - failed, failed))
    return 0 if failed == 0 and result.testsRun > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
