// Shared by the browser suites: launching the machine's Chromium, running vantrell-settings from
// a private copy of the installed tree, and reading and writing the tree's property lists.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

export const PREFERENCES = 'var/mobile/Library/Preferences';
export const CONFIG_FILE = 'com.qel.vantrell.plist';
export const STATUS_FILE = 'com.qel.vantrell.status.plist';

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Pages open in Chinese, the pane's own language, unless a test asks for another locale (the
// headless browser would otherwise prefer en-US, and the page would speak English).
export const DEFAULT_LOCALE = 'zh-CN';

export async function launchBrowser() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const newPage = browser.newPage.bind(browser);
  const newContext = browser.newContext.bind(browser);
  browser.newPage = (options = {}) => newPage({ locale: DEFAULT_LOCALE, ...options });
  browser.newContext = (options = {}) => newContext({ locale: DEFAULT_LOCALE, ...options });
  return browser;
}

// A copy of the installed tree under a fresh temporary folder; removed by `cleanup`.
export function copyTree(stagedTree) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrell-browser-'));
  const tree = path.join(base, 'jb');
  execFileSync('cp', ['-a', stagedTree, tree]);
  fs.mkdirSync(path.join(tree, PREFERENCES), { recursive: true });
  return { tree, cleanup: () => fs.rmSync(base, { recursive: true, force: true }) };
}

// Starts <tree>/usr/bin/vantrell-settings and reads the address from its first line. `env`: the
// host's environment (where it finds the machine's desktop entries), this process's by default.
export async function startSettingsHost(tree, args = ['--port', '0'], env = process.env) {
  const child = spawn(path.join(tree, 'usr/bin/vantrell-settings'), args, { stdio: ['ignore', 'pipe', 'pipe'], env });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const lines = readline.createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no address from vantrell-settings: ' + stderr)), 15000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line.trim()); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`vantrell-settings exited ${code}: ${stderr}`)); });
  });
  const origin = new URL(url).origin;
  return {
    url,
    origin,
    port: Number(new URL(url).port),
    token: new URL(url).hash.replace('#token=', ''),
    child,
    stderr: () => stderr,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve(child.exitCode);
      child.once('exit', (code) => resolve(code));
      child.kill('SIGTERM');
    }),
  };
}

// A running `notifyutil -w NAME` from the tree, resolved once it is registered.
export async function waitForNotification(tree, name) {
  const child = spawn(path.join(tree, 'usr/bin/notifyutil'), ['-w', name], { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  const runDir = path.join(tree, 'var/run/notify');
  const registered = () => fs.existsSync(runDir) && fs.readdirSync(runDir).some((folder) => {
    try {
      return fs.readdirSync(path.join(runDir, folder)).some((f) => f.startsWith(`${child.pid}.`));
    } catch {
      return false;
    }
  });
  await until(registered, 10000, 'notifyutil did not register');
  return { child, exited };
}

export async function until(check, timeoutMs, message) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(message || 'timed out');
    await new Promise((r) => setTimeout(r, 50));
  }
}

// MARK: - Property lists (the XML form, the subset the configuration and status files use)

export function prefPath(tree, file) {
  return path.join(tree, PREFERENCES, file);
}

function escapeXml(s) {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function toXml(value, indent) {
  const pad = '\t'.repeat(indent);
  if (typeof value === 'boolean') return `${pad}<${value}/>\n`;
  if (Number.isInteger(value)) return `${pad}<integer>${value}</integer>\n`;
  if (typeof value === 'number') return `${pad}<real>${value}</real>\n`;
  if (typeof value === 'string') return `${pad}<string>${escapeXml(value)}</string>\n`;
  if (Array.isArray(value)) return `${pad}<array>\n${value.map((v) => toXml(v, indent + 1)).join('')}${pad}</array>\n`;
  const entries = Object.entries(value).map(([k, v]) => `${pad}\t<key>${escapeXml(k)}</key>\n${toXml(v, indent + 1)}`);
  return `${pad}<dict>\n${entries.join('')}${pad}</dict>\n`;
}

// Written to a temporary file and renamed, as every writer of these files does.
export function writePlist(file, value) {
  const xml = '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" ' +
    '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n' + toXml(value, 0) + '</plist>\n';
  const temp = file + '.tmp-' + process.pid;
  fs.writeFileSync(temp, xml, { mode: 0o644 });
  fs.renameSync(temp, file);
}

export function readPlist(file) {
  let xml;
  try {
    xml = fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
  const tokens = xml.replace(/<\?xml[^>]*>|<!DOCTYPE[^>]*>/g, '').match(/<[^>]+>|[^<]+/g).filter((t) => t.trim() !== '' || false);
  let i = 0;
  const unescape = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');
  const text = (tag) => {
    let out = '';
    while (tokens[i] !== `</${tag}>`) out += tokens[i++];
    i++;
    return unescape(out);
  };
  const parse = () => {
    const t = tokens[i++];
    if (t === '<true/>') return true;
    if (t === '<false/>') return false;
    if (t === '<string/>') return '';
    if (t === '<dict/>') return {};
    if (t === '<array/>') return [];
    if (t === '<string>') return text('string');
    if (t === '<integer>') return parseInt(text('integer'), 10);
    if (t === '<real>') return parseFloat(text('real'));
    if (t === '<array>') {
      const out = [];
      while (tokens[i] !== '</array>') out.push(parse());
      i++;
      return out;
    }
    if (t === '<dict>') {
      const out = {};
      while (tokens[i] !== '</dict>') {
        i++; // <key>
        const key = text('key');
        out[key] = parse();
      }
      i++;
      return out;
    }
    if (t === '<plist version="1.0">') return parse();
    throw new Error('unexpected ' + t);
  };
  return parse();
}
