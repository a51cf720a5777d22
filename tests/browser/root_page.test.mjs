// The pane's root page in headless Chromium, served by a real vantrell-settings from a copy of
// the installed tree: rows, search, sort, the master switch with its notification, the live
// status subtitle, and the host's refusal of requests without the token.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  CONFIG_FILE, STATUS_FILE, copyTree, launchBrowser, prefPath, readPlist, startSettingsHost, until,
  waitForNotification, writePlist,
} from './harness.mjs';

const stagedTree = process.env.VANTRELL_TEST_TREE;
const outputDir = process.env.VANTRELL_BROWSER_OUTPUT || path.join(process.cwd(), 'output');
const APPLY = 'com.qel.vantrell/ApplyLimits';

let tree, cleanup, host, browser, page;

// The titles of the target rows (the subtitle-style cells), top to bottom.
async function targetTitles() {
  return page.$$eval('.cell[data-style="3"] .text', (els) => els.map((e) => e.textContent));
}

// The preset's targets without runningboardd, whose name also contains "board".
const TARGETS = {
  SpringBoard: { JetsamPriority: 210, NiceValue: -19, MemLimitActive: 0, MemLimitInactive: 0, CheckInterval: 0, Remark: '视图' },
  backboardd: { JetsamPriority: 210, NiceValue: -20, MemLimitActive: 0, MemLimitInactive: 0, CheckInterval: 0, Remark: '触控' },
  'com.tencent.xin': { JetsamPriority: 160, NiceValue: 0, MemLimitActive: 0, MemLimitInactive: 0, CheckInterval: 0, Remark: '微信.xin' },
  dasd: { JetsamPriority: -1, NiceValue: 1, MemLimitActive: 0, MemLimitInactive: 0, CheckInterval: 0, Remark: '后台刷新' },
  kbd: { JetsamPriority: -1, NiceValue: -18, MemLimitActive: 0, MemLimitInactive: 0, CheckInterval: 0, Remark: '键盘' },
  sharingd: { JetsamPriority: -1, NiceValue: -16, MemLimitActive: 0, MemLimitInactive: 0, CheckInterval: 0, Remark: '分享' },
};

before(async () => {
  assert.ok(stagedTree, 'VANTRELL_TEST_TREE names the installed tree');
  ({ tree, cleanup } = copyTree(stagedTree));
  writePlist(prefPath(tree, CONFIG_FILE), { Enabled: true, AppConfigs: TARGETS, LogSizeLimit: 1048576 });
  host = await startSettingsHost(tree);
  browser = await launchBrowser();
  // The page forbids eval; the test's own waiting functions need it.
  page = await browser.newPage({ viewport: { width: 430, height: 1400 }, bypassCSP: true });
  await page.goto(host.url);
  await page.waitForSelector('.cell[data-style="3"]');
});

after(async () => {
  await browser?.close();
  await host?.stop();
  cleanup?.();
});

test('the root page shows the static rows, the configuration buttons, the targets in order and the links', async () => {
  const texts = await page.$$eval('.cell .text', (els) => els.map((e) => e.textContent));
  for (const expected of ['启用守护', '列表排序', '添加进程', '导入配置', '导出配置', '恢复配置', '视图 (SpringBoard)',
    '触控 (backboardd)', '查看日志', '清空日志', 'Sileo 越狱源', 'TG分享频道', 'QQ交流群组']) {
    assert.ok(texts.includes(expected), `row ${expected} is shown`);
  }
  assert.deepEqual(await targetTitles(), ['触控 (backboardd)', '视图 (SpringBoard)', '微信.xin (com.tencent.xin)',
    '键盘 (kbd)', '分享 (sharingd)', '后台刷新 (dasd)']);
  const subtitle = await page.textContent('.cell[data-style="3"] .detail');
  assert.equal(subtitle, '进程未运行\np=210、a=0、i=0、n=-20、s=0');
  const restoreColor = await page.$eval('xpath=//div[contains(@class,"text") and text()="恢复配置"]', (e) => getComputedStyle(e).color);
  assert.equal(restoreColor, 'rgb(255, 59, 48)');
  fs.mkdirSync(outputDir, { recursive: true });
  await page.screenshot({ path: path.join(outputDir, 'root-page.png'), fullPage: true });
});

test('searching for "board" lists exactly SpringBoard and backboardd, and cancelling brings the page back', async () => {
  await page.click('button[aria-label="搜索"]');
  await page.waitForSelector('.searchbar input');
  assert.equal(await page.getAttribute('.searchbar input', 'placeholder'), '搜索进程或备注');
  await page.fill('.searchbar input', 'Board');
  await until(async () => JSON.stringify(await targetTitles()) === JSON.stringify(['触控 (backboardd)', '视图 (SpringBoard)']),
    5000, 'search results did not settle');
  const texts = await page.$$eval('.cell .text', (els) => els.map((e) => e.textContent));
  assert.ok(!texts.includes('启用守护') && !texts.includes('导入配置'), 'no static row in search mode');
  assert.equal(texts[texts.length - 1], 'QQ交流群组');
  await page.screenshot({ path: path.join(outputDir, 'search-board.png'), fullPage: true });
  await page.click('.searchbar .cancel');
  await page.waitForSelector('.searchbar', { state: 'detached' });
  await until(async () => (await targetTitles()).length === 6, 5000, 'the full list did not come back');
});

test('choosing 内存优先级高到低 stores SortBy 2 and reorders the rows', async () => {
  await page.click('xpath=//div[contains(@class,"cell")][.//div[text()="列表排序"]]');
  await page.waitForSelector('.action-sheet');
  const titles = await page.$$eval('.action-sheet .action', (els) => els.map((e) => e.textContent));
  assert.deepEqual(titles, ['默认排序🥵', '进程优先级高到低', '内存优先级高到低', '取消']);
  await page.screenshot({ path: path.join(outputDir, 'sort-sheet.png') });
  await page.click('xpath=//button[text()="内存优先级高到低"]');
  await until(() => readPlist(prefPath(tree, CONFIG_FILE))?.SortBy === 2, 5000, 'SortBy was not stored');
  await until(async () => (await targetTitles())[3] === '后台刷新 (dasd)', 5000, 'rows were not reordered');
  assert.deepEqual(await targetTitles(), ['触控 (backboardd)', '视图 (SpringBoard)', '微信.xin (com.tencent.xin)',
    '后台刷新 (dasd)', '键盘 (kbd)', '分享 (sharingd)']);
  // Keys the sort does not touch keep their values.
  assert.equal(readPlist(prefPath(tree, CONFIG_FILE)).LogSizeLimit, 1048576);
  const detail = await page.textContent('xpath=//div[contains(@class,"cell")][.//div[text()="列表排序"]]//div[contains(@class,"detail")]');
  assert.equal(detail, '内存优先级高到低');
});

test('flipping the master switch stores Enabled and wakes a waiting notifyutil', async () => {
  const waiter = await waitForNotification(tree, APPLY);
  assert.equal(readPlist(prefPath(tree, CONFIG_FILE)).Enabled, true);
  await page.click('.switch input');
  await until(() => readPlist(prefPath(tree, CONFIG_FILE))?.Enabled === false, 5000, 'Enabled was not stored');
  assert.equal(await Promise.race([waiter.exited, new Promise((r) => setTimeout(() => r('still waiting'), 5000))]), 0);
  assert.equal(await page.$eval('.switch input', (e) => e.checked), false);
});

test('a new status entry shows in the subtitle within 2 seconds', async () => {
  writePlist(prefPath(tree, STATUS_FILE), { SpringBoard: { pid: 120, n: -19, p: 210 }, backboardd: { pid: 321, n: 0, p: -999 } });
  const row = (title) => `xpath=//div[contains(@class,"cell")][.//div[text()="${title}"]]//div[contains(@class,"detail")]`;
  await page.waitForFunction(
    ([sel]) => document.evaluate(sel, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.textContent.startsWith('p=210、n=-19、pid=120'),
    [row('视图 (SpringBoard)').slice(6)], { timeout: 2000 });
  assert.equal(await page.textContent(row('触控 (backboardd)')), 'p=未知、n=0、pid=321\np=210、a=0、i=0、n=-20、s=0');
});

test('no cookie carries the token: it stays in the tab, never leaves it, and a reload keeps working', async () => {
  const seen = [];
  page.on('request', (r) => seen.push({ url: r.url(), headers: r.headers() }));
  await page.reload();
  await page.waitForSelector('.cell[data-style="3"]');
  assert.deepEqual(await page.context().cookies(), []);
  assert.ok(!page.url().includes('token'), 'the token is not left in the address');
  assert.ok(seen.length > 0);
  for (const r of seen) assert.equal(r.headers.cookie, undefined, `no cookie sent with ${r.url}`);
  // Not the token itself: a key of this run of the host, sent once the host proved itself.
  const stream = seen.find((r) => r.url.endsWith('/events'));
  const bearer = /^Bearer ([0-9a-f]{64})$/.exec(stream.headers.authorization);
  assert.ok(bearer, stream.headers.authorization);
  assert.notEqual(bearer[1], host.token);
  for (const r of seen) assert.ok(!JSON.stringify(r).includes(host.token), `the token went out with ${r.url}`);
  // Without the token nothing but the page's own files is served.
  assert.equal((await fetch(host.origin + '/events')).status, 403);
  assert.equal((await fetch(host.origin + '/', { headers: { Cookie: `vantrell_token=${host.token}` } })).status, 200);
  // A new tab without the printed address has no token, and says so.
  const other = await browser.newPage();
  await other.goto(host.origin + '/');
  await other.waitForSelector('text=缺少访问令牌');
  await other.close();
});
