// The page in the browser's language: English for a browser that prefers English, the pane's own
// Chinese for a Chinese one, side by side on one host, rows, the host's own texts and alerts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { CONFIG_FILE, copyTree, launchBrowser, prefPath, startSettingsHost, writePlist } from './harness.mjs';

const stagedTree = process.env.VANTRELL_TEST_TREE;
const outputDir = process.env.VANTRELL_BROWSER_OUTPUT || path.join(process.cwd(), 'output');
const REMARKS = ['视图', '触控'];
const CJK = /[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]/;

let tree, cleanup, host, browser;
const pages = {};

const row = (title) => `xpath=//div[contains(@class,"cell")][.//div[contains(@class,"text") and text()="${title}"]]`;

async function rowTexts(page) {
  return page.$$eval('#app .cell .text', (els) => els.map((e) => e.textContent));
}

// Clicks a row that answers with an alert: the alert's title, message and button, then closes it.
async function alertAfter(page, title) {
  await page.click(row(title));
  await page.waitForSelector('.alert-box');
  const shown = [await page.textContent('.alert-box .t'), await page.textContent('.alert-box .m'),
    await page.textContent('.alert-box .action')];
  await page.click('.alert-box .action');
  await page.waitForSelector('.alert-box', { state: 'detached' });
  return shown;
}

before(async () => {
  assert.ok(stagedTree, 'VANTRELL_TEST_TREE names the installed tree');
  ({ tree, cleanup } = copyTree(stagedTree));
  writeConfig();
  host = await startSettingsHost(tree);
  browser = await launchBrowser();
  for (const locale of ['en-US', 'zh-CN']) {
    pages[locale] = await browser.newPage({ locale, viewport: { width: 430, height: 1400 } });
    await pages[locale].goto(host.url);
    await pages[locale].waitForSelector('.cell[data-style="3"]');
  }
});

function writeConfig() {
  const target = (band, nice, remark) => ({
    JetsamPriority: band, NiceValue: nice, MemLimitActive: 0, MemLimitInactive: 0, CheckInterval: 0, Remark: remark,
  });
  writePlist(prefPath(tree, CONFIG_FILE), {
    Enabled: true, AppConfigs: { SpringBoard: target(210, -19, REMARKS[0]), backboardd: target(210, -20, REMARKS[1]) },
  });
}

after(async () => {
  await browser?.close();
  await host?.stop();
  cleanup?.();
});

test('a browser that prefers English gets the page in English, all but the targets\' remarks', async () => {
  const page = pages['en-US'];
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await page.title(), 'Settings');
  const texts = await rowTexts(page);
  for (const expected of ['Enable the daemon', 'List order', 'Add a process', 'Import a configuration',
    'Export the configuration', 'Restore the configuration', 'View the log', 'Clear the log', 'QQ group']) {
    assert.ok(texts.includes(expected), `row ${expected} is shown in ${JSON.stringify(texts)}`);
  }
  assert.ok(texts.includes('触控 (backboardd)'), 'a remark is the user\'s own and stays');
  assert.equal(await page.textContent('#app .cell[data-style="3"] .detail'), 'Not running\np=210, a=0, i=0, n=-20, s=0');
  let shown = await page.$eval('#app', (e) => e.innerText);
  for (const remark of REMARKS) shown = shown.replaceAll(remark, '');
  assert.ok(!CJK.test(shown), `no Chinese left on the English page:\n${shown}`);
  await page.click('button[aria-label="Search"]');
  assert.equal(await page.getAttribute('.searchbar input', 'placeholder'), 'Search processes or remarks');
  assert.equal(await page.textContent('.searchbar .cancel'), 'Cancel');
  await page.click('.searchbar .cancel');
  await page.waitForSelector('.searchbar', { state: 'detached' });
  fs.mkdirSync(outputDir, { recursive: true });
  await page.screenshot({ path: path.join(outputDir, 'root-page-en.png'), fullPage: true });
});

test('a Chinese browser gets today\'s Chinese page from the same host at the same time', async () => {
  const page = pages['zh-CN'];
  assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
  assert.equal(await page.title(), '设置');
  const texts = await rowTexts(page);
  for (const expected of ['启用守护', '列表排序', '添加进程', '导入配置', '查看日志', '清空日志', 'QQ交流群组']) {
    assert.ok(texts.includes(expected), `row ${expected} is shown`);
  }
  assert.equal(await page.textContent('#app .cell[data-style="3"] .detail'), '进程未运行\np=210、a=0、i=0、n=-20、s=0');
});

test('an alert speaks each tab\'s language', async () => {
  assert.deepEqual(await alertAfter(pages['en-US'], 'Clear the log'), ['Notice', 'The log is cleared!', 'OK']);
  assert.deepEqual(await alertAfter(pages['zh-CN'], '清空日志'), ['提示', '日志已清空！', '确定']);
});

test('the page\'s own notes before it reaches the host are in its language', async () => {
  for (const [locale, note] of [['en-US', 'No access token'], ['zh-CN', '缺少访问令牌']]) {
    const page = await browser.newPage({ locale });
    await page.goto(host.origin + '/');
    await page.waitForSelector(`text=${note}`);
    await page.close();
  }
});
