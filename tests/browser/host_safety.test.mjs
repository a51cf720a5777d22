// The host and its page against other local parties and a flaky connection, in headless
// Chromium: a page on another loopback port cannot change the configuration, the page answers
// with a crowd of slow clients connected, a refused switch goes back and says so, a killed host
// shows "连接已断开" and a restarted one redraws, a program that takes a stopped host's port is
// never sent the token or a key and the page says to open the printed address, and the keyboard
// reaches and opens a row.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import {
  CONFIG_FILE, copyTree, launchBrowser, prefPath, readPlist, startSettingsHost, until, writePlist,
} from './harness.mjs';

const stagedTree = process.env.VANTRELL_TEST_TREE;
const outputDir = path.join(process.env.VANTRELL_BROWSER_OUTPUT || path.join(process.cwd(), 'output'), 'host-safety');
const TARGETS = {
  kbd: { JetsamPriority: -1, NiceValue: -18, Remark: '键盘' },
  dasd: { JetsamPriority: -1, NiceValue: 1, Remark: '后台刷新' },
};

let tree, cleanup, host, browser, page;
const config = () => readPlist(prefPath(tree, CONFIG_FILE));
const row = (title) => `xpath=//div[contains(@class,"cell")][.//div[contains(@class,"text") and text()="${title}"]]`;

async function openPage() {
  page = await browser.newPage({ viewport: { width: 430, height: 1200 } });
  await page.goto(host.url);
  await page.waitForSelector('.cell[data-style="3"]');
}

before(async () => {
  assert.ok(stagedTree, 'VANTRELL_TEST_TREE names the installed tree');
  ({ tree, cleanup } = copyTree(stagedTree));
  fs.mkdirSync(path.join(tree, 'var/run'), { recursive: true });
  fs.mkdirSync(outputDir, { recursive: true });
  writePlist(prefPath(tree, CONFIG_FILE), { Enabled: true, AppConfigs: TARGETS });
  host = await startSettingsHost(tree);
  browser = await launchBrowser();
  await openPage();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  cleanup?.();
});

test('a page on another loopback port cannot change the configuration, even knowing the ids on screen', async () => {
  const before = fs.readFileSync(prefPath(tree, CONFIG_FILE));
  // The import picker is open in the real page: its id and the master switch's are what an
  // attacker would need.
  await page.click(row('导入配置'));
  await page.waitForSelector('.dialog input[type=file]');
  const picker = await page.getAttribute('.dialog input[type=file]', 'data-picker');
  const toggle = await page.getAttribute('.switch', 'data-switch');

  const evil = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!doctype html><body><form id="f" method="POST" enctype="text/plain"
      action="${host.origin}/upload?picker=${picker}&name=x.plist"><input name="a" value="b"></form><script>
      const host = ${JSON.stringify(host.origin)};
      const plist = '<?xml version="1.0"?><plist version="1.0"><dict><key>AppConfigs</key><dict><key>evil</key><dict/></dict></dict></plist>';
      Promise.allSettled([
        fetch(host + '/event', { method: 'POST', mode: 'no-cors', body: JSON.stringify({ type: 'toggle', id: ${JSON.stringify(toggle)}, on: false }) }),
        fetch(host + '/upload?picker=${picker}&name=x.plist', { method: 'POST', mode: 'no-cors', body: plist }),
        fetch(host + '/event', { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ${host.token}' },
          body: JSON.stringify({ type: 'toggle', id: ${JSON.stringify(toggle)}, on: false }) }),
      ]).then(() => { document.title = 'sent'; document.getElementById('f').submit(); });
    </script></body>`);
  });
  await new Promise((r) => evil.listen(0, '127.0.0.1', r));
  const visitor = await browser.newPage();
  await visitor.goto(`http://127.0.0.1:${evil.address().port}/`);
  await until(async () => visitor.url().startsWith(host.origin), 10000, 'the form was not submitted');
  await visitor.close();
  evil.close();

  assert.deepEqual(fs.readFileSync(prefPath(tree, CONFIG_FILE)), before);
  // The real picker is still open, unconsumed, and the switch still on.
  await page.waitForSelector('.dialog input[type=file]');
  await page.click('.dialog .barbutton');
  await page.waitForSelector('.dialog', { state: 'detached' });
  assert.equal(await page.$eval('.switch input', (e) => e.checked), true);
});

test('the page answers with 200 slow clients connected', async () => {
  const slow = [];
  for (let i = 0; i < 200; i++) {
    const socket = net.connect(host.port, '127.0.0.1');
    socket.on('error', () => {});
    socket.write('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ');
    slow.push(socket);
  }
  const drip = setInterval(() => { for (const s of slow) if (!s.destroyed) s.write('a'); }, 500);
  try {
    await page.reload();
    await page.waitForSelector('.cell[data-style="3"]', { timeout: 30000 });
    await page.click(row('键盘 (kbd)'));
    await page.waitForSelector('.backdrop.form', { timeout: 30000 });
    await page.keyboard.press('Escape');
    await page.waitForSelector('.backdrop.form', { state: 'detached', timeout: 30000 });
  } finally {
    clearInterval(drip);
    for (const s of slow) s.destroy();
  }
});

test('a refused or failed switch goes back to the host\'s state and the failure is shown', async () => {
  const cases = [
    ['a 403', (route) => route.fulfill({ status: 403, body: 'forbidden' })],
    ['a 500', (route) => route.fulfill({ status: 500, body: 'broken' })],
    ['a network error', (route) => route.abort()],
  ];
  for (const [what, answer] of cases) {
    await page.route('**/event', (route) => (JSON.parse(route.request().postData()).type === 'toggle' ? answer(route) : route.continue()));
    await page.click('.switch input');
    await page.waitForSelector('.toast:text("操作失败")');
    await until(() => page.$eval('.switch input', (e) => e.checked), 10000, `${what}: the switch stayed off`);
    assert.equal(config().Enabled, true, what);
    await page.unroute('**/event');
    await page.waitForSelector('.toast', { state: 'detached', timeout: 10000 });
  }
  await page.screenshot({ path: path.join(outputDir, 'refused-switch.png') });
});

test('Tab reaches a target row with a visible focus ring, Enter opens its editor and Escape cancels it', async () => {
  await page.reload();
  await page.waitForSelector('.cell[data-style="3"]');
  let focused = null;
  for (let i = 0; i < 40 && !focused; i++) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => {
      const el = document.activeElement;
      return el && el.matches('.cell[data-style="3"]') ? { text: el.querySelector('.text').textContent, outline: getComputedStyle(el).outlineStyle } : null;
    });
  }
  assert.ok(focused, 'no target row was reached with Tab');
  assert.notEqual(focused.outline, 'none');
  await page.screenshot({ path: path.join(outputDir, 'focus-ring.png') });
  await page.keyboard.press('Enter');
  await page.waitForSelector('.backdrop.form');
  assert.equal(await page.textContent('.backdrop.form .navbar .title'), '编辑进程');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.backdrop.form', { state: 'detached' });
});

test('a killed host shows "连接已断开" with the controls disabled, and a restarted one redraws', async () => {
  const { port } = host;
  host.child.kill('SIGKILL');
  await new Promise((r) => host.child.once('exit', r));
  await page.waitForSelector('.offline-banner:text-is("连接已断开")', { timeout: 30000 });
  assert.equal(await page.$eval('#app', (e) => e.inert), true);
  await page.screenshot({ path: path.join(outputDir, 'offline.png') });

  // Changed while the host was away: the page must show the host's current screen.
  writePlist(prefPath(tree, CONFIG_FILE), { Enabled: true, AppConfigs: { ...TARGETS, sharingd: { NiceValue: -16, Remark: '分享' } } });
  host = await startSettingsHost(tree, ['--port', String(port)]);
  await page.waitForSelector('.offline-banner', { state: 'detached', timeout: 30000 });
  await page.waitForSelector(row('分享 (sharingd)'), { timeout: 30000 });
  assert.equal(await page.$eval('#app', (e) => e.inert), false);
  await page.click(row('分享 (sharingd)'));
  await page.waitForSelector('.backdrop.form');
});

test('a program that takes the port of a stopped host is sent no token, and the page says to open the printed address', async () => {
  const { port, token } = host;
  await host.stop();
  await page.waitForSelector('.offline-banner:text-is("连接已断开")', { timeout: 30000 });
  const seen = [];
  // Another local user's listener: it answers every request with a greeting it can only guess.
  const squatter = http.createServer((req, res) => {
    seen.push({ url: req.url, authorization: req.headers.authorization || '' });
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ run: '0'.repeat(64), proof: '0'.repeat(64) }));
  });
  await new Promise((r) => squatter.listen(port, '127.0.0.1', r));
  try {
    await until(() => seen.length >= 3, 30000, 'the page stopped asking');
    assert.deepEqual(seen.filter((r) => r.authorization !== '' || r.url.includes(token)), [], 'nothing that opens the host was sent');
    assert.ok(seen.every((r) => r.url.startsWith('/hello?nonce=')), JSON.stringify(seen));
    await page.waitForSelector('.offline-banner:text-is("无法确认此端口上的设置主机：请打开 vantrell-settings 启动时打印的地址。")',
      { timeout: 30000 });
    await page.screenshot({ path: path.join(outputDir, 'unproven-host.png') });
  } finally {
    squatter.closeAllConnections();
    await new Promise((r) => squatter.close(r));
  }

  // The host back on its port with its token: the page proves it and carries on by itself.
  host = await startSettingsHost(tree, []);
  assert.equal(host.port, port);
  await page.waitForSelector('.offline-banner', { state: 'detached', timeout: 30000 });
  await page.click(row('键盘 (kbd)'));
  await page.waitForSelector('.backdrop.form');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.backdrop.form', { state: 'detached' });
});
