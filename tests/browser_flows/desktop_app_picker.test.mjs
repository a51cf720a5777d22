// The app picker in headless Chromium with a fixture of the machine's desktop entries: the
// host runs with XDG data folders, a home and a flatpak installation of the test's own. The
// picker shows each app's name in the page's language and its icon (a theme PNG, an SVG drawn at
// the row's size), and choosing an app puts the identifier the daemon matches into the name field.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { copyTree, launchBrowser, startSettingsHost } from '../browser/harness.mjs';

const stagedTree = process.env.VANTRELL_TEST_TREE;
const outputDir = process.env.VANTRELL_BROWSER_OUTPUT || path.join(process.cwd(), 'output');
const ROW_PIXELS = 58; // 29 points at the page's scale of 2

let tree, cleanup, host, browser;
const pages = {};

const form = '.backdrop.form .form-card';
const nameField = `${form} input[placeholder="目标进程名 / 包名"]`;
const pickRow = (name) => `xpath=//div[contains(@class,"form-card")]//div[contains(@class,"cell")][.//div[contains(@class,"text") and text()="${name}"]]`;

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

const entry = (lines) => ['[Desktop Entry]', 'Type=Application', ...lines, ''].join('\n');

// <base>/system: an XDG data folder; <base>/home: the user's home; <base>/flatpak: an installation
// whose exports are links into its app folder, as flatpak makes them.
function writeFixture(base) {
  const system = path.join(base, 'system');
  write(path.join(system, 'applications/org.example.Painter.desktop'),
    entry(['Name=Painter', 'Name[zh_CN]=画图', 'Icon=org.example.Painter']));
  fs.mkdirSync(path.join(system, 'icons/hicolor/64x64/apps'), { recursive: true });
  fs.copyFileSync(path.join(tree, 'Library/PreferenceBundles/VantrellPrefs.bundle/icon.png'),
    path.join(system, 'icons/hicolor/64x64/apps/org.example.Painter.png'));
  write(path.join(system, 'icons/hicolor/scalable/apps/sketch.svg'),
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><circle cx='8' cy='8' r='8' fill='#2a7'/></svg>");
  write(path.join(system, 'applications/hidden.desktop'), entry(['Name=Hidden Helper', 'NoDisplay=true']));

  const home = path.join(base, 'home');
  write(path.join(home, '.local/share/applications/tools/sketch.desktop'), entry(['Name=Sketch Pad', 'Icon=sketch']));

  const flatpak = path.join(base, 'flatpak');
  const exported = 'app/org.example.Viewer/current/active/export/share/applications';
  write(path.join(flatpak, exported, 'org.example.Viewer.desktop'),
    entry(['Name=Viewer', 'Name[zh_CN]=看图', 'X-Flatpak=org.example.Viewer']));
  fs.mkdirSync(path.join(flatpak, 'exports/share/applications'), { recursive: true });
  fs.symlinkSync(path.join('../../..', exported, 'org.example.Viewer.desktop'),
    path.join(flatpak, 'exports/share/applications/org.example.Viewer.desktop'));
  const env = { ...process.env, HOME: home, XDG_DATA_DIRS: `${system}:${path.join(flatpak, 'exports/share')}` };
  delete env.XDG_DATA_HOME;
  return env;
}

before(async () => {
  assert.ok(stagedTree, 'VANTRELL_TEST_TREE names the installed tree');
  ({ tree, cleanup } = copyTree(stagedTree));
  fs.mkdirSync(outputDir, { recursive: true });
  host = await startSettingsHost(tree, ['--port', '0'], writeFixture(path.join(path.dirname(tree), 'xdg')));
  browser = await launchBrowser();
  for (const locale of ['zh-CN', 'en-US']) {
    pages[locale] = await browser.newPage({ locale, viewport: { width: 430, height: 1400 } });
    await pages[locale].goto(host.url);
    await pages[locale].waitForSelector('#app .cell');
  }
});

after(async () => {
  await browser?.close();
  await host?.stop();
  cleanup?.();
});

// Opens the editor and its picker on the Chinese page (the English page shows the same screen).
async function openPicker(page) {
  if (!(await page.$(form))) {
    await page.click('xpath=//div[contains(@class,"cell")][.//div[contains(@class,"text") and text()="添加进程"]]');
    await page.waitForSelector(form);
  }
  await page.click(`${form} button.btn:text-is(" 选择 ")`);
  await page.waitForSelector(`${form} .searchbar input`);
}

async function rowFacts(page, name) {
  await page.waitForSelector(pickRow(name));
  return page.$eval(pickRow(name), async (row) => {
    const img = row.querySelector('img.icon');
    if (img && !img.complete) await new Promise((resolve) => img.addEventListener('load', resolve, { once: true }));
    return {
      detail: row.querySelector('.detail').textContent,
      icon: img ? { natural: img.naturalWidth, shown: img.width } : null,
    };
  });
}

test('the picker lists desktop entries by name and icon, in the page language, and a pick fills the identifier', async () => {
  const zh = pages['zh-CN'], en = pages['en-US'];
  await openPicker(zh);

  assert.deepEqual(await rowFacts(zh, '画图'), { detail: 'org.example.Painter', icon: { natural: 87, shown: 29 } });
  assert.deepEqual(await rowFacts(zh, 'Sketch Pad'), { detail: 'tools-sketch', icon: { natural: ROW_PIXELS, shown: 29 } });
  assert.deepEqual(await rowFacts(zh, '看图'), { detail: 'org.example.Viewer', icon: null });
  assert.equal(await zh.$(pickRow('Hidden Helper')), null);
  await zh.screenshot({ path: path.join(outputDir, 'desktop-app-picker.png') });

  // The English page shows the same picker with the entries' own English names.
  assert.equal((await rowFacts(en, 'Painter')).detail, 'org.example.Painter');
  assert.equal((await rowFacts(en, 'Viewer')).detail, 'org.example.Viewer');
  assert.equal(await en.$(pickRow('画图')), null);
  await en.screenshot({ path: path.join(outputDir, 'desktop-app-picker-en.png') });

  // Searching by the English name on the Chinese page, then choosing.
  await zh.fill(`${form} .searchbar input`, 'paint');
  // The list is drawn again once the search has applied; a click before that may hit a row that goes.
  await zh.waitForSelector(pickRow('看图'), { state: 'detached' });
  await zh.click(pickRow('画图'));
  await zh.waitForSelector(`${form} .searchbar input`, { state: 'detached' });
  assert.equal(await zh.inputValue(nameField), 'org.example.Painter');

  // A flatpak's entry puts its flatpak id.
  await openPicker(zh);
  await zh.click(pickRow('看图'));
  await zh.waitForSelector(`${form} .searchbar input`, { state: 'detached' });
  assert.equal(await zh.inputValue(nameField), 'org.example.Viewer');
});
