// Drives the demo console in headless Chromium: login (and a refusal explained), the catalogue
// list, "/6100" with the disks and the daemon's message 3433 and its answer decoded, a scenario
// put in force and shown by "/6100", the waiting indicator, copy as curl (the command run with
// curl) and as fetch, the history with replay, a set ("/1012") whose value a following get
// ("/1009") shows, the last request kept per command, 401 and 403 shown as such, logout, and
// pages of two other origins (one allowed by the demo's --allow-origin, one not). Started by
// ./run against a demo it set up (BASE_URL, PASSWORD, ORIGIN_PORT, OTHER_PORT); prints one line
// per check and a closing count.
import { chromium } from 'playwright-core';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const base = process.env.BASE_URL;
const password = process.env.PASSWORD;
const shots = process.env.SCREENSHOTS || ''; // a folder for the README's screenshots
const originPort = Number(process.env.ORIGIN_PORT || 0);
const otherPort = Number(process.env.OTHER_PORT || 0);
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!base || !password || !originPort || !otherPort) {
  console.error('console.test: BASE_URL, PASSWORD, ORIGIN_PORT and OTHER_PORT are required');
  process.exit(2);
}

let passed = 0;
let failed = 0;
async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log('ok   ' + name);
  } catch (e) {
    failed++;
    console.log('FAIL ' + name + ': ' + (e && e.message ? e.message.split('\n')[0] : e));
  }
}
function expect(cond, what) {
  if (!cond) throw new Error(what);
}

const profile = mkdtempSync(join(tmpdir(), 'nvr-console-profile-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: browserPath,
  headless: true,
  viewport: { width: 1280, height: 800 },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
context.setDefaultTimeout(15000);
const page = context.pages()[0] || await context.newPage();
const foreign = [];
page.on('request', (r) => { if (!r.url().startsWith(base) && !r.url().startsWith('blob:')) foreign.push(r.url()); });
const errors = [];
page.on('pageerror', (e) => errors.push(e.message));

async function login(user, pw) {
  await page.fill('#user', user);
  await page.fill('#password', pw);
  await page.click('#login-btn');
  await page.waitForSelector('#console-view', { state: 'visible' });
  await page.waitForSelector('#cmd-list li[data-path="/6100"]', { state: 'attached' });
}

const md5hex = (text) => createHash('md5').update(text).digest('hex');

// A page of another origin (a development server): an empty page; the test runs its requests.
function servePage(port) {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!DOCTYPE html><title>dev page</title><p>dev page</p>');
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

async function pickScenario(name) {
  await page.evaluate(() => { document.getElementById('scenario-box').open = true; });
  await page.selectOption('#scenario-select', name);
  await page.click('#scenario-apply');
  await page.waitForFunction((n) => document.getElementById('scenario-name').textContent === (n || 'none'), name);
}

// Sends the selected command with the given mode and text and waits for its answer.
async function send(path, mode, text) {
  await page.click(`#cmd-list li[data-path="${path}"]`);
  await page.selectOption('#req-mode', mode);
  await page.fill('#req-text', text);
  await page.evaluate(() => { document.getElementById('resp-status').textContent = ''; });
  await page.click('#send');
  await page.waitForFunction(() => document.getElementById('resp-status').textContent !== '' &&
    !document.getElementById('send').disabled);
  return {
    status: await page.textContent('#resp-status'),
    body: await page.textContent('#resp-body'),
    note: await page.textContent('#resp-note'),
    codes: await page.$$eval('#daemon-view tbody tr', (rows) => rows.map((r) => Number(r.dataset.code))),
  };
}

try {
  await page.goto(base + '/');

  await check('a wrong password is refused on the page', async () => {
    await page.fill('#user', 'admin');
    await page.fill('#password', 'not-the-password');
    await page.click('#login-btn');
    await page.waitForFunction(() => document.getElementById('login-msg').textContent !== '');
    expect(await page.isVisible('#login-view'), 'login form gone');
    const msg = await page.textContent('#login-msg');
    expect(/refused/.test(msg) && /wrong name or password/.test(msg) && /after 5 failures/i.test(msg) &&
      /locked for 5 minutes/.test(msg), 'refusal not explained: ' + msg);
  });

  await check('login with the password opens the console with every command', async () => {
    await page.fill('#password', password);
    await page.click('#login-btn');
    await page.waitForSelector('#console-view', { state: 'visible' });
    await page.waitForSelector('#cmd-list li[data-path="/6100"]', { state: 'attached' });
    const cat = await (await page.request.get(base + '/catalogue.json')).json();
    const shown = await page.$$eval('#cmd-list li', (l) => l.length);
    expect(cat.count === cat.commands.length && shown === cat.count, `list ${shown}, catalogue ${cat.count}`);
    expect(cat.count >= 421, `only ${cat.count} commands in the catalogue`);
    const cookies = await context.cookies(base);
    expect(cookies.some((c) => c.name === 'sessionId' && /^[0-9]+$/.test(c.value)), 'no session cookie');
  });

  await check('the catalogue names module, handler, right and requests of every command', async () => {
    const cat = await (await page.request.get(base + '/catalogue.json')).json();
    const rights = ['LiveView', 'Playback', 'Retrieve', 'SmartAnalysis', 'Event', 'Camera', 'Storage',
      'Settings', 'Status', 'Shutdown', 'Session', 'Admin', 'Public'];
    const bad = cat.commands.filter((c) => !cat.modules.includes(c.module) || !/^[A-Za-z_]\w*$/.test(c.handler) ||
      !rights.includes(c.right) || typeof c.waits !== 'boolean' || c.waits !== c.requests.some((r) => r.waits) ||
      c.answers.some((a) => !/^[A-Za-z_]\w*$/.test(a.writer)));
    expect(bad.length === 0, 'incomplete: ' + bad.slice(0, 3).map((c) => c.path).join(' '));
    expect(new Set(cat.commands.map((c) => c.path)).size === cat.count, 'a path twice');
    const by = Object.fromEntries(cat.commands.map((c) => [c.path, c]));
    const want = [['/6100', 'storage', 'on_get_disk_info', 'Storage'], ['/1000', 'system', 'on_user_login', 'Public'],
      ['/1014', 'system', 'on_user_logout', 'Session'], ['/3300', 'misc', 'on_set_ssh_enable', 'Admin']];
    for (const [path, module, handler, right] of want) {
      const c = by[path] || {};
      expect(c.module === module && c.handler === handler && c.right === right, path + ': ' + JSON.stringify(c));
    }
    const sys = by['/1009'];
    expect(sys.waits === true && sys.answers.some((x) => x.code === 8400 && x.writer === 'on_get_system_info_cb'),
      '/1009: ' + JSON.stringify(sys));
    expect(by['/3300'].waits === false && by['/3300'].answers.length === 0, 'a notice-only module waits');
    const disks = by['/6100'];
    expect(JSON.stringify(disks.requests) === '[{"code":3433,"waits":true,"wait_steps":1000}]' &&
      JSON.stringify(disks.answers) ===
        '[{"code":8433,"writer":"on_get_storage_info_cb","record_size":464,"least":0}]', '/6100: ' + JSON.stringify(disks));
    const set = by['/6101'];
    expect(set.waits === false && set.requests.some((r) => r.code === 3435 && !r.waits), '/6101: ' + JSON.stringify(set));
    expect(by['/6108'].requests.length === 0 && by['/6108'].waits === false, 'a store read asks the daemon');
  });

  await check('search finds commands by handler name and by module', async () => {
    await page.fill('#search', 'disk_info');
    const hits = await page.$$eval('#cmd-list li:not([hidden])', (l) => l.map((x) => x.dataset.path));
    expect(hits.includes('/6100') && hits.length < 10, 'by handler: ' + hits.join(' '));
    await page.fill('#search', 'storage');
    const all = await page.$$eval('#cmd-list li:not([hidden]) small', (l) => l.map((x) => x.textContent));
    expect(all.length >= 29 && all.every((t) => t.startsWith('storage')), 'by module: ' + all.length);
    await page.fill('#search', '');
  });

  await check('"/6100" shows the disks and the daemon message 3433', async () => {
    const r = await send('/6100', 'get', '');
    expect(r.status.startsWith('200'), 'status ' + r.status);
    const answer = JSON.parse(r.body);
    expect(Array.isArray(answer.HDD) && answer.HDD.length > 0, 'no disks in ' + r.body.slice(0, 80));
    expect(r.body.includes('\n  "HDD"'), 'answer not pretty-printed');
    expect(r.codes.includes(3433), 'daemon view: ' + r.codes.join(' '));
    const facts = await page.textContent('#cmd-facts');
    expect(facts.includes('storage') && facts.includes('on_get_disk_info') && facts.includes('3433 (waits)') &&
      facts.includes('8433 → on_get_storage_info_cb'), 'facts: ' + facts);
  });
  if (shots) await page.screenshot({ path: shots + '/console.png' });

  await check('the daemon\'s answer to 3433 shows decoded into its record\'s fields, hex one click away', async () => {
    const row = page.locator('#daemon-view tr.msg.ans[data-code="8433"]').first();
    expect(await row.count() === 1, 'no answer 8433 in the view');
    expect(/StorageRecord/.test(await row.textContent()), 'row: ' + await row.textContent());
    await row.click();
    const detail = page.locator('#daemon-view tr.msg.ans[data-code="8433"] + tr.detail').first();
    await detail.waitFor({ state: 'visible' });
    const cells = await detail.locator('table.fields td').allTextContents();
    const at = cells.indexOf('[0].vendor');
    expect(at >= 0 && cells[at + 1] === '4' && cells[at + 2] === 'char[64]' && /^SIM-/.test(cells[at + 3]),
      'fields: ' + cells.slice(0, 12).join(' | '));
    expect(cells.includes('[0].port') && cells.includes('[0].total_bytes'), 'no port or size field');
    expect(!(await detail.locator('pre.hex').isVisible()), 'hex shown before asked');
    await detail.locator('button.hex-btn').click();
    expect(/^[0-9a-f]{8}/.test(await detail.locator('pre.hex').textContent()), 'no hex');
    await detail.locator('button.hex-btn').click();
  });
  if (shots) {
    await page.evaluate(() => document.querySelector('#daemon-view').previousElementSibling.scrollIntoView());
    await page.screenshot({ path: shots + '/console-decoded.png' });
  }

  await check('copy as curl gives a command that curl runs with the session', async () => {
    await page.click('#cmd-list li[data-path="/6100"]');
    await page.click('#copy-curl');
    const cmd = await page.inputValue('#copy-out');
    expect(/^curl -g -s -b 'userName=admin; sessionId=[0-9]+' /.test(cmd), 'command: ' + cmd);
    const out = execFileSync('bash', ['-c', cmd], { encoding: 'utf8', timeout: 60000 });
    expect(Array.isArray(JSON.parse(out).HDD), 'curl printed ' + out.slice(0, 100));
    // A query string with braces goes as it is (-g keeps curl from reading them as patterns).
    await page.click('#cmd-list li[data-path="/1009"]');
    await page.selectOption('#req-mode', 'get');
    await page.fill('#req-text', '{"a": 1}');
    await page.click('#copy-curl');
    const q = await page.inputValue('#copy-out');
    expect(q.endsWith("/cgi-bin/nvr.cgi/1009?{\"a\":1}'"), 'query: ' + q);
    expect(JSON.parse(execFileSync('bash', ['-c', q], { encoding: 'utf8', timeout: 60000 })).deviceId !== undefined,
      'the query string command failed');
    await page.selectOption('#req-mode', 'json');
    await page.fill('#req-text', '{"hostName":"it\'s"}');
    await page.click('#copy-fetch');
    const f = await page.inputValue('#copy-out');
    expect(f.includes("credentials: 'include'") && f.includes("method: 'POST'") &&
      f.includes('body: "{\\"hostName\\":\\"it\'s\\"}"'), 'fetch: ' + f);
    await page.fill('#req-text', '');
  });

  await check('the disk-failure scenario put in force shows in "/6100" and in the console', async () => {
    await pickScenario('disk-failure');
    expect(await page.isVisible('#scenario-badge') && /disk-failure/.test(await page.textContent('#scenario-badge')),
      'no badge');
    const r = await send('/6100', 'get', '');
    const disks = JSON.parse(r.body).HDD;
    const two = disks.find((d) => d.portId === 2);
    expect(two && two.state === 2 && two.bUsable === 0, 'slot 2: ' + JSON.stringify(two));
    expect(!disks.some((d) => d.portId === 4), 'the removed disk is listed');
    expect(/"port":2,"state":"failed"/.test(await page.textContent('#scenario-rules')), 'rules not shown');
  });
  if (shots) await page.screenshot({ path: shots + '/console-scenario.png' });

  await check('a slow daemon shows the waiting indicator with the command\'s wait bound', async () => {
    await pickScenario('slow-daemon');
    await page.click('#cmd-list li[data-path="/6100"]');
    await page.selectOption('#req-mode', 'get');
    await page.fill('#req-text', '');
    await page.evaluate(() => { document.getElementById('resp-status').textContent = ''; });
    await page.click('#send');
    await page.waitForSelector('#waiting', { state: 'visible' });
    await page.waitForFunction(() => /Waiting for the answer: [1-9] s of at most 40 s/.test(document.getElementById('waiting-text').textContent));
    await page.waitForFunction(() => document.getElementById('resp-status').textContent !== '' &&
      !document.getElementById('send').disabled);
    expect(!(await page.isVisible('#waiting')), 'still shown after the answer');
    const late = await page.locator('#daemon-view tr.msg.ans[data-code="8433"]').first().textContent();
    expect(/scenario rule 1, 3000 ms late/.test(late), 'answer row: ' + late);
    await pickScenario('');
    expect(!(await page.isVisible('#scenario-badge')), 'badge left');
  });

  await check('the history keeps each request of a command and replays one', async () => {
    await page.click('#cmd-list li[data-path="/6100"]');
    const n = Number(await page.textContent('#history-count'));
    expect(n >= 3, 'history of /6100: ' + n);
    await page.click('#history-box summary');
    const sent = await page.$$eval('#daemon-view tr.msg.req', (r) => r.length);
    await page.evaluate(() => { document.getElementById('resp-status').textContent = ''; });
    await page.locator('#history li button.replay').first().click();
    await page.waitForFunction(() => document.getElementById('resp-status').textContent !== '' &&
      !document.getElementById('send').disabled);
    expect(Number(await page.textContent('#history-count')) === Math.min(n + 1, 20), 'replay not recorded');
    expect(sent >= 1 && (await page.textContent('#resp-status')).startsWith('200'), 'replay not sent');
  });

  await check('a set is stored: "/1012" then "/1009" shows the new device id', async () => {
    const set = await send('/1012', 'json', '{"hostName":"console","deviceId":42}');
    expect(set.status.startsWith('200') && set.body.trim() === 'OK', `set: ${set.status} ${set.body}`);
    const get = await send('/1009', 'get', '');
    expect(JSON.parse(get.body).deviceId === 42, 'get: ' + get.body.slice(0, 120));
  });

  await check('a file goes up as a multipart upload ("/6321", alarm audio file)', async () => {
    await page.click('#cmd-list li[data-path="/6321"]');
    await page.selectOption('#req-mode', 'file');
    await page.setInputFiles('#req-file', { name: 'chime.wav', mimeType: 'audio/wav', buffer: Buffer.from('RIFF....WAVEfmt ') });
    const r = await send('/6321', 'file', '');
    expect(r.status.startsWith('200') && r.body.startsWith('CGI OK status:[0]'), `${r.status} ${r.body}`);
  });

  await check('the last request is kept per command', async () => {
    await page.reload();
    await page.waitForSelector('#cmd-list li[data-path="/1012"]', { state: 'attached' });
    await page.click('#cmd-list li[data-path="/1012"]');
    expect(await page.inputValue('#req-mode') === 'json', 'mode not kept');
    expect(await page.inputValue('#req-text') === '{"hostName":"console","deviceId":42}', 'text not kept');
    await page.click('#cmd-list li[data-path="/6100"]');
    expect(await page.inputValue('#req-mode') === 'get', 'another command took the mode');
  });

  await check('a command never sent starts from its example, which gets an answer', async () => {
    const examples = await (await page.request.get(base + '/examples.json')).json();
    const ex = examples['/6101'];
    expect(ex && ex.mode === 'json', 'no JSON example for "/6101": ' + JSON.stringify(ex));
    await page.click('#cmd-list li[data-path="/6101"]');
    expect(await page.inputValue('#req-mode') === 'json' && await page.inputValue('#req-text') === ex.text,
      'the editor does not hold the example');
    await page.fill('#req-text', '');
    await page.click('#example');
    expect(await page.inputValue('#req-text') === ex.text, 'the example button does not restore it');
    await page.evaluate(() => { document.getElementById('resp-status').textContent = ''; });
    await page.click('#send');
    await page.waitForFunction(() => document.getElementById('resp-status').textContent !== '' &&
      !document.getElementById('send').disabled);
    expect((await page.textContent('#resp-status')).startsWith('200'), 'status');
    expect((await page.textContent('#resp-body')).trim() === 'OK', 'body: ' + await page.textContent('#resp-body'));
    const codes = await page.$$eval('#daemon-view tbody tr', (rows) => rows.map((r) => Number(r.dataset.code)));
    expect(codes.includes(3435), 'daemon view: ' + codes.join(' '));
  });

  const session = (await context.cookies(base)).find((c) => c.name === 'sessionId');
  await check('a request without a valid session is shown as 401', async () => {
    await context.addCookies([{ ...session, value: '1' + session.value.slice(1).replace(/./g, '0') }]);
    try {
      const r = await send('/6100', 'get', '');
      expect(r.status.startsWith('401'), 'status ' + r.status);
      expect(/401 Unauthorized/.test(r.note), 'note: ' + r.note);
    } finally {
      await context.addCookies([session]);
    }
  });

  await check('logout ends the session on the server and clears it in the browser', async () => {
    await page.click('#logout');
    await page.waitForSelector('#login-view', { state: 'visible' });
    const left = (await context.cookies(base)).filter((c) => c.name === 'sessionId');
    expect(left.length === 0, 'session cookie kept');
    const again = await page.request.get(base + '/cgi-bin/nvr.cgi/6100',
      { headers: { Cookie: `userName=admin; sessionId=${session.value}` } });
    expect(again.status() === 401, 'old session still answers ' + again.status());
  });

  await check('a command the account has no right to is shown as 403', async () => {
    await login('admin', password);
    const all = '1'.repeat(64);
    const body = JSON.stringify({ name: 'viewer', password: md5hex('viewer-pw'), type: 1, permission: 0,
      remotePermission: 0, remoteliveview: all, remoteplayback: all, remoteLiveView: 1 });
    const added = await send('/6071', 'json', body);
    expect(added.body.startsWith('id='), 'account not added: ' + added.body);
    await page.click('#logout');
    await login('viewer', 'viewer-pw');
    const r = await send('/6100', 'get', '');
    expect(r.status.startsWith('403'), 'status ' + r.status);
    expect(/403 Forbidden/.test(r.note) && /Storage/.test(r.note), 'note: ' + r.note);
    await page.click('#logout');
    await page.waitForSelector('#login-view', { state: 'visible' });
  });

  await check('a page of an allowed origin sends requests with the session; one of another origin cannot', async () => {
    const allowed = await servePage(originPort);
    const other = await servePage(otherPort);
    try {
      await login('admin', password);
      const session = (await context.cookies(base)).find((c) => c.name === 'sessionId').value;
      const dev = await context.newPage();
      const results = {};
      for (const [name, port] of [['allowed', originPort], ['other', otherPort]]) {
        await dev.goto(`http://127.0.0.1:${port}/`);
        results[name] = await dev.evaluate(async (target) => {
          const out = {};
          try {
            const r = await fetch(target + '/cgi-bin/nvr.cgi/6100', { credentials: 'include' });
            out.get = r.status + ' ' + (await r.text()).slice(0, 40);
          } catch (e) { out.get = 'failed: ' + e.message; }
          try {
            // A JSON body: the browser asks first (preflight).
            const r = await fetch(target + '/cgi-bin/nvr.cgi/1012', { method: 'POST', credentials: 'include',
              headers: { 'Content-Type': 'application/json' }, body: '{"hostName":"from-dev","deviceId":43}' });
            out.post = r.status + ' ' + (await r.text());
          } catch (e) { out.post = 'failed: ' + e.message; }
          return out;
        }, base);
      }
      await dev.close();
      expect(/^200 \{"resultString"/.test(results.allowed.get), 'allowed get: ' + results.allowed.get);
      expect(results.allowed.post === '200 OK', 'allowed post: ' + results.allowed.post);
      expect(/^failed/.test(results.other.get) && /^failed/.test(results.other.post), 'other: ' + JSON.stringify(results.other));
      // What the allowed page stored is there; the session was the console's own.
      const info = await page.request.get(base + '/cgi-bin/nvr.cgi/1009', { headers: { Cookie: `userName=admin; sessionId=${session}` } });
      expect((await info.json()).deviceId === 43, 'the allowed page\'s change is not stored');
    } finally {
      allowed.close();
      other.close();
    }
  });

  await check('the page loads nothing from elsewhere and raises no script error', async () => {
    expect(foreign.length === 0, 'foreign: ' + foreign.join(' '));
    expect(errors.length === 0, 'errors: ' + errors.join(' | '));
  });
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}

console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
