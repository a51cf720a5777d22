// The pane's flows in headless Chromium against a real vantrell-settings and a real vantrelld on
// a private copy of the installed tree, with real child processes as targets: add, rename and
// delete targets and watch their nice values; pick an app; follow the log; set the auto-clear
// size; import, export, restore; empty the log.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  CONFIG_FILE, copyTree, launchBrowser, prefPath, readPlist, startSettingsHost, until, writePlist,
} from '../browser/harness.mjs';

const stagedTree = process.env.VANTRELL_TEST_TREE;
const outputDir = process.env.VANTRELL_BROWSER_OUTPUT || path.join(process.cwd(), 'output');
const LOG_FILE = 'Vantrell.log';
// Names of this run only: a leftover or a parallel run must not answer to them (a process name
// is at most 15 bytes).
const RUN = String(process.pid % 100000);
const FIRST = `vf${RUN}one`;
const SECOND = `vf${RUN}two`;
const LOGGER = `vf${RUN}log`;
const FIXTURE_ID = `com.vantrell.fixture${RUN}`;

let tree, cleanup, host, daemon, browser, page;
const children = [];

// A child process whose process name is the file name it runs as (a copy of sleep).
function startChild(dir, name) {
  fs.mkdirSync(dir, { recursive: true });
  const exe = path.join(dir, name);
  fs.copyFileSync('/bin/sleep', exe);
  fs.chmodSync(exe, 0o755);
  const child = spawn(exe, ['600'], { stdio: 'ignore' });
  children.push(child);
  return child;
}

function niceOf(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return parseInt(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[16], 10);
}

async function waitForNice(pid, value, what) {
  await until(() => niceOf(pid) === value, 10000, `${what}: nice of ${pid} is ${niceOf(pid)}, not ${value}`);
}

const config = () => readPlist(prefPath(tree, CONFIG_FILE));
const row = (title) => `xpath=//div[contains(@class,"cell")][.//div[contains(@class,"text") and text()="${title}"]]`;
const form = '.backdrop.form .form-card';
const field = (placeholder) => `${form} input[placeholder="${placeholder}"]`;

async function targetTitles() {
  return page.$$eval('#app .cell[data-style="3"] .text', (els) => els.map((e) => e.textContent));
}

// The alert now shown: its title and message; its only button closes it.
async function takeAlert() {
  await page.waitForSelector('.alert-box');
  const shown = [await page.textContent('.alert-box .t'), await page.textContent('.alert-box .m')];
  await page.click('.alert-box .action');
  await page.waitForSelector('.alert-box', { state: 'detached' });
  return shown;
}

async function saveForm() {
  await page.click(`${form} .barbutton[data-bar="right"]`);
  await page.waitForSelector(form, { state: 'detached' });
}

before(async () => {
  assert.ok(stagedTree, 'VANTRELL_TEST_TREE names the installed tree');
  ({ tree, cleanup } = copyTree(stagedTree));
  fs.mkdirSync(outputDir, { recursive: true });

  // An installed app for the picker; its executable doubles as a running target.
  const bundle = path.join(tree, 'Applications/Fixture.app');
  fs.mkdirSync(bundle, { recursive: true });
  fs.copyFileSync(path.join(tree, 'Library/PreferenceBundles/VantrellPrefs.bundle/icon.png'),
    path.join(bundle, 'AppIcon60x60@2x.png'));
  writePlist(path.join(bundle, 'Info.plist'), {
    CFBundleIdentifier: FIXTURE_ID, CFBundleDisplayName: 'Fixture App', CFBundleName: 'Fixture',
    CFBundleIcons: { CFBundlePrimaryIcon: { CFBundleIconFiles: ['AppIcon60x60'] } },
  });

  // Only this run's targets: the preset's names may belong to other processes on this machine.
  writePlist(prefPath(tree, CONFIG_FILE), { Enabled: true, AppConfigs: {} });
  daemon = spawn(path.join(tree, 'usr/bin/vantrelld'), [], { stdio: 'ignore' });
  await until(() => fs.existsSync(prefPath(tree, LOG_FILE)) &&
    fs.readFileSync(prefPath(tree, LOG_FILE), 'utf8').includes('初始化完成'), 10000, 'vantrelld did not start');
  // The picker lists only the tree's apps: the machine's desktop entries are kept out.
  const noDesktopEntries = path.join(tree, 'tmp/no-desktop-entries');
  host = await startSettingsHost(tree, ['--port', '0'],
    { ...process.env, XDG_DATA_HOME: noDesktopEntries, XDG_DATA_DIRS: noDesktopEntries });
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 430, height: 1400 }, acceptDownloads: true });
  await page.goto(host.url);
  await page.waitForSelector(row('添加进程'));
});

after(async () => {
  // The daemon's log of the run, kept beside the screenshots.
  if (tree && fs.existsSync(prefPath(tree, LOG_FILE))) fs.copyFileSync(prefPath(tree, LOG_FILE), path.join(outputDir, 'vantrelld.log'));
  await browser?.close();
  await host?.stop();
  daemon?.kill('SIGKILL');
  for (const child of children) child.kill('SIGKILL');
  cleanup?.();
});

test('a target added through the form is applied by the daemon, then renamed and deleted', async () => {
  const first = startChild(path.join(tree, 'tmp/flows'), FIRST);
  const second = startChild(path.join(tree, 'tmp/flows'), SECOND);
  assert.equal(niceOf(first.pid), 0);

  await page.click(row('添加进程'));
  await page.waitForSelector(form);
  assert.equal(await page.textContent(`${form} .navbar .title`), '添加新进程');
  await page.fill(field('目标进程名 / 包名'), FIRST);
  await page.fill(field('进程优先级 (Nice)'), '7');
  await page.fill(field('备注 (主页显示名称)'), '测试');
  await page.screenshot({ path: path.join(outputDir, 'editor-add.png') });
  await saveForm();
  await waitForNice(first.pid, 7, 'after adding');
  assert.deepEqual(config().AppConfigs[FIRST], { NiceValue: 7, Remark: '测试', StripManaged: false });
  assert.ok((await targetTitles()).includes(`测试 (${FIRST})`));

  // Rename: the old process is handed back (nice 0), the new name is applied.
  await page.click(row(`测试 (${FIRST})`));
  await page.waitForSelector(form);
  assert.equal(await page.textContent(`${form} .navbar .title`), '编辑进程');
  assert.equal(await page.inputValue(field('进程优先级 (Nice)')), '7');
  await page.screenshot({ path: path.join(outputDir, 'editor-edit.png') });
  await page.fill(field('目标进程名 / 包名'), SECOND);
  await saveForm();
  await waitForNice(second.pid, 7, 'after renaming');
  await waitForNice(first.pid, 0, 'the old name after renaming');
  assert.equal(config().AppConfigs[FIRST], undefined);
  assert.deepEqual(config().AppConfigs[SECOND], { NiceValue: 7, Remark: '测试', StripManaged: false });

  // Delete from the form: gone from the file and handed back.
  await page.click(row(`测试 (${SECOND})`));
  await page.click('xpath=//div[contains(@class,"form-card")]//div[contains(@class,"cell")][.//div[text()="删除此进程记录"]]');
  await page.waitForSelector(form, { state: 'detached' });
  await waitForNice(second.pid, 0, 'after deleting');
  assert.equal(config().AppConfigs[SECOND], undefined);
  assert.ok(!(await targetTitles()).includes(`测试 (${SECOND})`));
});

test('the all-processes switch holds every copy of a process, and the row counts them', async () => {
  const name = `vf${RUN}all`;
  const copies = [startChild(path.join(tree, 'tmp/flows'), name)];
  copies.push(spawn(path.join(tree, 'tmp/flows', name), ['600'], { stdio: 'ignore' }));
  children.push(copies[1]);
  await page.click(row('添加进程'));
  await page.waitForSelector(form);
  await page.fill(field('目标进程名 / 包名'), name);
  await page.fill(field('进程优先级 (Nice)'), '6');
  // The last row's switch, below the strip switch.
  const allProcesses = `xpath=//div[contains(@class,"form-card")]//div[contains(@class,"cell")][.//div[text()="管控该应用的全部进程"]]//label[contains(@class,"switch")]`;
  await page.click(allProcesses);
  await until(async () => (await page.getAttribute(`${allProcesses}//input`, 'aria-checked')) === 'true', 5000, 'the switch did not turn on');
  await page.screenshot({ path: path.join(outputDir, 'editor-all-processes.png') });
  await saveForm();
  for (const copy of copies) await waitForNice(copy.pid, 6, 'every copy');
  assert.deepEqual(config().AppConfigs[name], { NiceValue: 6, StripManaged: false, AllProcesses: true });
  await until(async () => (await page.textContent(row(name))).includes('共 2 个进程'), 10000, 'the row does not count the processes');
  await page.click(row(name));
  await page.click('xpath=//div[contains(@class,"form-card")]//div[contains(@class,"cell")][.//div[text()="删除此进程记录"]]');
  await page.waitForSelector(form, { state: 'detached' });
});

test('a target whose remark says 排序 opens its editor when its row is clicked', async () => {
  const name = `vf${RUN}sort`;
  await page.click(row('添加进程'));
  await page.waitForSelector(form);
  await page.fill(field('目标进程名 / 包名'), name);
  await page.fill(field('备注 (主页显示名称)'), '排序测试');
  await saveForm();
  await page.click(row(`排序测试 (${name})`));
  await page.waitForSelector(form);
  assert.equal(await page.textContent(`${form} .navbar .title`), '编辑进程');
  assert.equal(await page.inputValue(field('目标进程名 / 包名')), name);
  assert.equal(await page.$('.action-sheet'), null);
  await page.click('xpath=//div[contains(@class,"form-card")]//div[contains(@class,"cell")][.//div[text()="删除此进程记录"]]');
  await page.waitForSelector(form, { state: 'detached' });
  assert.equal(config().AppConfigs[name], undefined);
});

test('an app picked from the installed-app picker becomes the target and is applied', async () => {
  const app = startChild(path.join(tree, 'Applications/Fixture.app'), 'FixtureApp');
  await page.click(row('添加进程'));
  await page.waitForSelector(form);
  await page.click(`${form} button.btn:text-is(" 选择 ")`);
  await page.waitForSelector(`${form} .searchbar input[placeholder="搜索名称或包名"]`);
  assert.equal(await page.textContent(`${form} .navbar .title`), '选择应用');
  await page.screenshot({ path: path.join(outputDir, 'app-picker-list.png') });
  await page.fill(`${form} .searchbar input`, 'FIXTURE');
  const pickRow = `xpath=//div[contains(@class,"form-card")]//div[contains(@class,"cell")][.//div[text()="Fixture App"]]`;
  await page.waitForSelector(pickRow);
  assert.equal(await page.textContent(`${pickRow}//div[contains(@class,"detail")]`), FIXTURE_ID);
  const icon = await page.$eval(`${pickRow}//img[contains(@class,"icon")]`, (e) => ({ w: e.width, h: e.height, r: getComputedStyle(e).borderRadius }));
  assert.deepEqual(icon, { w: 29, h: 29, r: '6px' });
  await page.screenshot({ path: path.join(outputDir, 'app-picker.png') });
  await page.click(pickRow);
  await until(async () => (await page.inputValue(field('目标进程名 / 包名'))) === FIXTURE_ID, 5000, 'the pick did not fill the name');
  // A System app: the strip switch is not available.
  assert.equal(await page.$eval(`${form} .switch input`, (e) => e.disabled), true);
  await page.fill(field('进程优先级 (Nice)'), '5');
  await page.screenshot({ path: path.join(outputDir, 'editor-picked.png') });
  await saveForm();
  await waitForNice(app.pid, 5, 'the picked app');
  assert.deepEqual(config().AppConfigs[FIXTURE_ID], { NiceValue: 5, StripManaged: false });
});

test('the log viewer shows a new daemon line within 2 seconds, coloured, and sets the auto-clear size', async () => {
  const logger = startChild(path.join(tree, 'tmp/flows'), LOGGER);
  await page.click(row('查看日志'));
  await page.waitForSelector('#app pre.textview');
  assert.equal(await page.textContent('#app .navbar .title'), '运行日志');
  await until(async () => (await page.textContent('#app pre.textview')).includes('初始化完成'), 5000, 'the log is not shown');

  // The daemon applies a new target and logs it.
  const current = config();
  current.AppConfigs[LOGGER] = { NiceValue: 3 };
  writePlist(prefPath(tree, CONFIG_FILE), current);
  spawn(path.join(tree, 'usr/bin/notifyutil'), ['-p', 'com.qel.vantrell/ApplyLimits'], { stdio: 'ignore' });
  await until(() => fs.readFileSync(prefPath(tree, LOG_FILE), 'utf8').includes(`${LOGGER} PID:${logger.pid} 完成`),
    10000, 'the daemon did not log the new target');
  const logged = Date.now();
  const line = `[守护] ${LOGGER} PID:${logger.pid} 完成`;
  await until(async () => (await page.$$eval('#app pre.textview span', (spans) => spans.map((s) => s.textContent)))
    .some((t) => t.includes(line)), 2000, 'the new line was not shown within 2 seconds');
  assert.ok(Date.now() - logged <= 2100);
  const colours = await page.$$eval('#app pre.textview span', (spans) => spans.map((s) => [s.textContent, getComputedStyle(s).color]));
  const colourOf = (text) => colours.find(([t]) => t.includes(text))?.[1];
  assert.equal(colourOf(line), 'rgb(255, 45, 85)');
  // Logged when the first test renamed and deleted its targets.
  assert.match(colourOf('[配置] 已有进程从列表移除'), /^rgb\(51, 17[89], 255\)$/);
  assert.equal(colourOf(`[进程] 目标: ${LOGGER} 已启动`), 'rgb(255, 255, 255)');
  // It follows the end of the log.
  await until(() => page.$eval('#app pre.textview', (e) => e.scrollTop + e.clientHeight >= e.scrollHeight - 2), 2000,
    'the view is not at the end');
  await page.screenshot({ path: path.join(outputDir, 'log-viewer.png') });

  await page.click('#app .barbutton[data-bar="right"]');
  await page.waitForSelector('.action-sheet');
  assert.deepEqual(await page.$$eval('.action-sheet .action', (els) => els.map((e) => e.textContent)),
    ['1 MB', '2 MB(默认) ✓', '5 MB', '10 MB', '从不', '取消']);
  assert.equal(await page.textContent('.action-sheet .action-head .t'), '自动清理日志');
  await page.screenshot({ path: path.join(outputDir, 'log-auto-clear.png') });
  await page.click('.action-sheet .action:text-is("从不")');
  await until(() => config().LogSizeLimit === 0, 5000, 'LogSizeLimit 0 was not stored');
  await page.click('#app .navbar .barbutton >> nth=0');
  await page.waitForSelector(row('添加进程'));
});

test('import takes a valid file and refuses an invalid one', async () => {
  const importFile = async (name, bytes) => {
    await page.click(row('导入配置'));
    await page.waitForSelector('.dialog input[type=file]');
    await page.setInputFiles('.dialog input[type=file]', { name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });
    return takeAlert();
  };
  const before = fs.readFileSync(prefPath(tree, CONFIG_FILE));
  assert.deepEqual(await importFile('notes.txt', 'not a property list'), ['失败', '无效的配置文件']);
  assert.deepEqual(await importFile('bad.plist', '<?xml version="1.0"?><plist version="1.0"><dict><key>AppConfigs</key>' +
    '<dict><key>kbd</key><string>fast</string></dict></dict></plist>'), ['失败', '无效的配置文件']);
  assert.deepEqual(fs.readFileSync(prefPath(tree, CONFIG_FILE)), before);

  const kept = config();
  const imported = { [`${FIRST}x`]: { NiceValue: 4, Remark: '导入' }, [`com.example.${RUN}`]: { JetsamPriority: 10 } };
  writePlist(path.join(tree, 'tmp/import.plist'), { Enabled: false, SortBy: 1, AppConfigs: imported });
  assert.deepEqual(await importFile('import.plist', fs.readFileSync(path.join(tree, 'tmp/import.plist'))),
    ['成功', '配置导入成功并已生效']);
  assert.deepEqual(config(), { ...kept, AppConfigs: imported });
  await until(async () => (await targetTitles()).length === 2, 5000, 'the list does not show the imported targets');
});

test('export offers the configuration file as a download', async () => {
  await page.click(row('导出配置'));
  await page.waitForSelector('.dialog a[download]');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('.dialog a[download]')]);
  assert.equal(download.suggestedFilename(), 'Vantrell_Backup.plist');
  const saved = path.join(outputDir, 'Vantrell_Backup.plist');
  await download.saveAs(saved);
  assert.deepEqual(fs.readFileSync(saved), fs.readFileSync(prefPath(tree, CONFIG_FILE)));
  await page.click('.dialog .barbutton');
  await page.waitForSelector('.dialog', { state: 'detached' });
});

test('clearing the log empties it', async () => {
  assert.ok(fs.statSync(prefPath(tree, LOG_FILE)).size > 0);
  await page.click(row('清空日志'));
  assert.deepEqual(await takeAlert(), ['提示', '日志已清空！']);
  // The daemon may log again at once; what it wrote before is gone.
  assert.ok(!fs.readFileSync(prefPath(tree, LOG_FILE), 'utf8').includes('初始化完成'));
});

test('a stopped daemon is shown over the list until it runs again', async () => {
  const banner = 'text=守护进程未运行：下方数值为最后一次记录';
  assert.equal(await page.$(banner), null, 'no banner while the daemon runs');
  const exited = new Promise((resolve) => daemon.once('exit', resolve));
  daemon.kill('SIGTERM');
  await exited;
  // The next status refresh (every 1.5 s) finds the daemon's lock free.
  await page.waitForSelector(banner, { timeout: 10000 });
  await page.screenshot({ path: path.join(outputDir, 'daemon-stopped.png'), fullPage: true });
  daemon = spawn(path.join(tree, 'usr/bin/vantrelld'), [], { stdio: 'ignore' });
  await page.waitForSelector(banner, { state: 'detached', timeout: 10000 });
});

test('restore asks first, then brings back the preset and its seven targets', async () => {
  // The preset names processes that may run on this machine: the daemon is not to act on them.
  daemon.kill('SIGKILL');
  await page.click(row('恢复配置'));
  await page.waitForSelector('.alert-box');
  assert.equal(await page.textContent('.alert-box .t'), '配置');
  assert.equal(await page.textContent('.alert-box .m'), '恢复到默认配置？会覆盖现有配置');
  assert.deepEqual(await page.$$eval('.alert-box .action', (els) => els.map((e) => e.textContent)), ['取消', '恢复']);
  await page.click('.alert-box .action:text-is("恢复")');
  await until(() => Object.keys(config().AppConfigs).length === 7, 5000, 'the preset was not written');
  const restored = config();
  assert.equal(restored.Enabled, true);
  assert.equal(restored.LogSizeLimit, undefined);
  await until(async () => (await targetTitles()).length === 7, 5000, 'the list does not show the seven targets');
});
