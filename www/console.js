// The demo's console: log in, find a command in the catalogue, send it with the session's cookies,
// show the answer and the messages the simulated daemon received meanwhile and what it answered,
// decoded into their records' fields; switch the daemon's scenario; keep a history per command;
// copy a request as curl or fetch. Plain script, no build step; everything it loads comes from
// the same server.
'use strict';

const CGI = '/cgi-bin/nvr.cgi';
const CATALOGUE = 'catalogue.json';
const EXAMPLES = 'examples.json'; // per path a request the test suite sends that gets an answer
const DAEMON_LOG = '/demo/coresim-log';
const SCENARIO = DAEMON_LOG + '/scenario';
const KEEP = 'nvr-console:'; // localStorage prefix of the last request per command
const HISTORY = 'nvr-console-history:'; // localStorage prefix of the requests sent per command
const HISTORY_MAX = 20;

const $ = (id) => document.getElementById(id);
let commands = [];
let examples = {};
let current = null;

// ---- session ----

function cookie(name) {
  const hit = document.cookie.split('; ').find((c) => c.startsWith(name + '='));
  return hit ? decodeURIComponent(hit.slice(name.length + 1)) : '';
}

function setCookie(name, value) {
  document.cookie = name + '=' + encodeURIComponent(value) + '; path=/; SameSite=Strict';
}

function clearCookie(name) {
  document.cookie = name + '=; path=/; max-age=0; SameSite=Strict';
}

function showLoggedIn(on) {
  $('login-view').hidden = on;
  $('console-view').hidden = !on;
  $('logout').hidden = !on;
  $('who').textContent = on ? 'logged in as ' + cookie('userName') : '';
  if (on && !commands.length) loadCatalogue();
  if (on) loadScenarios();
}

// What a refused login means, as the product decides it ("type" in its answer).
function loginRefusal(status, answer, text) {
  if (answer && answer.type === -1) {
    return 'Login refused: wrong name or password. After 5 failures in a row (the setting ' +
      '"login_max_failures") the name is locked for 5 minutes ("login_lock_seconds") from this ' +
      'address, and a locked name is refused even with the right password.';
  }
  if (answer && answer.type === -2) return 'Login refused: this account may not log in from the web interface.';
  if (status === 403) return 'Login refused (403): the request was taken as sent by another site.';
  if (status === 503) return 'Login refused (503): the store could not count the attempt; try again. ' + text.trim();
  return 'Login refused (' + status + '): ' + (text.trim() || 'no answer text');
}

async function login(ev) {
  ev.preventDefault();
  const user = $('user').value.trim();
  const body = JSON.stringify({ userName: user, md5: md5($('password').value) });
  $('password').value = '';
  $('login-msg').textContent = '';
  let res, text;
  try {
    res = await fetch(CGI + '/1000', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
    text = await res.text();
  } catch (e) {
    $('login-msg').textContent = 'No answer from the server: ' + e.message;
    return;
  }
  let answer = null;
  try { answer = JSON.parse(text); } catch (e) { /* not JSON: a refusal text */ }
  if (!res.ok || !answer || !answer.sessionId) {
    $('login-msg').textContent = loginRefusal(res.status, answer, text);
    return;
  }
  setCookie('userName', user);
  setCookie('sessionId', answer.sessionId);
  showLoggedIn(true);
}

async function logout() {
  try { await fetch(CGI + '/1014'); } catch (e) { /* the cookies go anyway */ }
  clearCookie('sessionId');
  clearCookie('userName');
  showLoggedIn(false);
}

// ---- catalogue ----

async function loadExamples() {
  try {
    const res = await fetch(EXAMPLES, { cache: 'no-cache' });
    examples = res.ok ? await res.json() : {};
  } catch (e) {
    examples = {};
  }
}

async function loadCatalogue() {
  const [res] = await Promise.all([fetch(CATALOGUE, { cache: 'no-cache' }), loadExamples()]);
  const cat = await res.json();
  commands = cat.commands;
  const list = $('cmd-list');
  list.textContent = '';
  for (const c of commands) {
    const li = document.createElement('li');
    li.dataset.path = c.path;
    li.dataset.find = (c.path + ' ' + c.module + ' ' + c.handler).toLowerCase();
    li.innerHTML = '<b></b> <span class="handler"></span><small></small>';
    li.children[0].textContent = c.path;
    li.children[1].textContent = c.handler;
    li.children[2].textContent = c.module + ' · ' + c.right;
    li.addEventListener('click', () => select(c.path));
    list.appendChild(li);
  }
  filter();
  const want = decodeURIComponent(location.hash.slice(1));
  if (want) select(want);
}

function filter() {
  const words = $('search').value.toLowerCase().split(/\s+/).filter(Boolean);
  let shown = 0;
  for (const li of $('cmd-list').children) {
    const hit = words.every((w) => li.dataset.find.includes(w));
    li.hidden = !hit;
    if (hit) shown++;
  }
  $('count').textContent = shown + ' of ' + commands.length + ' commands';
}

const RIGHTS = {
  Public: 'none (no session needed)', Session: 'any session', Admin: 'administrator account',
};

function select(path) {
  const c = commands.find((x) => x.path === path);
  if (!c) return;
  current = c;
  history.replaceState(null, '', '#' + path);
  for (const li of $('cmd-list').children) li.classList.toggle('on', li.dataset.path === path);
  $('cmd-title').textContent = c.path + '  ' + c.handler;
  const asks = c.requests.length
    ? c.requests.map((r) => r.code + (r.waits ? ' (waits)' : ' (notice)')).join(', ') : 'nothing';
  const answers = c.answers.length ? c.answers.map((a) => a.code + ' → ' + a.writer).join(', ') : '—';
  const waits = c.waits ? 'yes, at most ' + seconds(c.wait_bound_ms) + ' in all' : 'no';
  const facts = [['module', c.module], ['handler', c.handler], ['right', RIGHTS[c.right] || c.right],
    ['asks the daemon', asks], ['waits for the daemon', waits], ['answers routed to it', answers]];
  const dl = $('cmd-facts');
  dl.textContent = '';
  for (const [k, v] of facts) {
    const dt = document.createElement('dt'); dt.textContent = k;
    const dd = document.createElement('dd'); dd.textContent = v;
    dl.append(dt, dd);
  }
  let kept = {};
  try { kept = JSON.parse(localStorage.getItem(KEEP + path) || '{}'); } catch (e) { kept = {}; }
  // The last request sent wins; a command never sent from here starts from its example.
  fillRequest(kept.mode ? kept : examples[path] || {});
  $('example').hidden = !examples[path];
  $('send').disabled = false;
  $('copy-curl').disabled = false;
  $('copy-fetch').disabled = false;
  $('copy-box').hidden = true;
  showHistory();
}

function seconds(ms) {
  const s = Math.round((ms || 0) / 1000);
  return s >= 120 ? Math.round(s / 60) + ' min' : s + ' s';
}

// ---- history per command, kept in this browser ----

function historyOf(path) {
  try { return JSON.parse(localStorage.getItem(HISTORY + path) || '[]'); } catch (e) { return []; }
}

function remember(path, entry) {
  const list = [entry, ...historyOf(path)].slice(0, HISTORY_MAX);
  localStorage.setItem(HISTORY + path, JSON.stringify(list));
}

function showHistory() {
  const list = current ? historyOf(current.path) : [];
  const ol = $('history');
  ol.textContent = '';
  $('history-box').hidden = !list.length;
  $('history-count').textContent = list.length;
  list.forEach((h, i) => {
    const li = document.createElement('li');
    const when = document.createElement('span');
    when.className = 'hint';
    when.textContent = h.time.replace('T', ' ').slice(0, 19) + ' · ' + h.mode + ' · ' + (h.status || '?') + ' ';
    const text = document.createElement('code');
    text.textContent = h.text.length > 80 ? h.text.slice(0, 80) + '…' : (h.text || '(empty)');
    const replay = document.createElement('button');
    replay.type = 'button';
    replay.className = 'replay';
    replay.textContent = 'Replay';
    replay.addEventListener('click', () => { fillRequest(h); send(); });
    const load = document.createElement('button');
    load.type = 'button';
    load.textContent = 'Edit';
    load.addEventListener('click', () => fillRequest(h));
    li.dataset.index = i;
    li.append(when, text, ' ', replay, ' ', load);
    ol.appendChild(li);
  });
}

function clearHistory() {
  if (current) localStorage.removeItem(HISTORY + current.path);
  showHistory();
}

// ---- copy as curl or fetch ----

function shellQuote(s) {
  return "'" + s.replace(/'/g, "'\\''") + "'";
}

function sessionCookies() {
  return 'userName=' + cookie('userName') + '; sessionId=' + cookie('sessionId');
}

function copyRequest(kind) {
  if (!current) return;
  const mode = $('req-mode').value;
  const text = $('req-text').value;
  const url = location.origin + (mode === 'json' ? CGI + current.path : requestUrl(text));
  let out;
  if (kind === 'curl') {
    // -g: the braces and brackets of a JSON query string are not curl's URL patterns.
    const words = ['curl', '-g', '-s', '-b', shellQuote(sessionCookies())];
    if (mode === 'json') words.push('-H', shellQuote('Content-Type: application/json'), '--data-binary', shellQuote(text));
    if (mode === 'file') {
      const f = $('req-file').files[0];
      words.push('-F', shellQuote('file=@' + (f ? f.name : 'FILE')));
    }
    words.push(shellQuote(url));
    out = words.join(' ');
  } else {
    const init = ["credentials: 'include'"];
    if (mode === 'json') {
      init.push("method: 'POST'", "headers: { 'Content-Type': 'application/json' }", 'body: ' + JSON.stringify(text));
    } else if (mode === 'file') {
      init.push("method: 'POST'", 'body: form');
    }
    out = (mode === 'file' ? "const form = new FormData();\nform.append('file', fileInput.files[0]);\n" : '') +
      'const res = await fetch(' + JSON.stringify(url) + ', { ' + init.join(', ') + ' });\n' +
      'console.log(res.status, await res.text());';
  }
  $('copy-out').value = out;
  $('copy-note').textContent = (kind === 'curl' ? 'curl' : 'fetch') +
    (kind === 'curl' ? ' (with this session\'s cookies), ' : ' (the cookies go with credentials: \'include\'), ') +
    'copied to the clipboard where the browser allows it:';
  $('copy-box').hidden = false;
  if (navigator.clipboard) navigator.clipboard.writeText(out).catch(() => { /* shown above anyway */ });
}

// ---- the simulated daemon's scenario ----

let scenarioState = null;

function showScenario(state) {
  scenarioState = state;
  const inForce = state && state.in_force ? state.in_force : { name: '' };
  const name = inForce.name || '';
  $('scenario-name').textContent = name || 'none';
  const badge = $('scenario-badge');
  badge.hidden = !name;
  badge.textContent = 'scenario: ' + name;
  const sel = $('scenario-select');
  const shipped = state && state.shipped ? state.shipped : [];
  if (sel.options.length !== shipped.length + 1) {
    sel.length = 1;
    for (const s of shipped) {
      const o = document.createElement('option');
      o.value = s.name;
      o.textContent = s.name;
      o.title = s.about || '';
      sel.appendChild(o);
    }
  }
  if (document.activeElement !== sel) sel.value = shipped.some((s) => s.name === name) ? name : '';
  $('scenario-about').textContent = name ? inForce.about || '' : 'No scenario: the daemon answers as a healthy recorder.';
  const rules = $('scenario-rules');
  rules.hidden = !name;
  // One line per device change and per rule, with the requests each rule has met so far.
  const lines = [];
  const device = inForce.device || {};
  for (const [k, v] of Object.entries(device)) if (v && v.length) lines.push(k + ': ' + JSON.stringify(v));
  (inForce.rules || []).forEach((r, i) => {
    const { hits, ...rule } = r;
    lines.push('rule ' + (i + 1) + ': ' + JSON.stringify(rule) + '  (met ' + hits + ' times)');
  });
  rules.textContent = name ? lines.join('\n') : '';
}

async function loadScenarios() {
  try {
    const res = await fetch(SCENARIO, { cache: 'no-store' });
    if (res.ok) showScenario(await res.json());
  } catch (e) { /* the demo serves it; elsewhere there is no scenario box */ }
}

async function applyScenario() {
  $('scenario-msg').textContent = '';
  const name = $('scenario-select').value;
  try {
    const res = await fetch(SCENARIO, { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'name=' + encodeURIComponent(name) });
    const answer = await res.json();
    if (!res.ok) { $('scenario-msg').textContent = answer.error || res.status; return; }
    showScenario(answer);
  } catch (e) {
    $('scenario-msg').textContent = 'No answer: ' + e.message;
  }
}

function fillRequest(req) {
  $('req-mode').value = req.mode || 'get';
  $('req-text').value = req.text || '';
  modeChanged();
}

function useExample() {
  if (current && examples[current.path]) fillRequest(examples[current.path]);
}

function modeChanged() {
  const file = $('req-mode').value === 'file';
  $('req-file').hidden = !file;
  $('req-text').placeholder = file ? 'query string sent with the file (optional)'
    : $('req-mode').value === 'json' ? '{"chn":1}' : 'query string, e.g. {"chn":1}';
}

// ---- the daemon's view ----

async function daemonLog(before) {
  const q = before ? '?after=' + before.size + '&answers=' + before.answers_size : '';
  try {
    const res = await fetch(DAEMON_LOG + q, { cache: 'no-store' });
    return res.ok ? await res.json() : null;
  } catch (e) {
    return null;
  }
}

function summary(m) {
  if (m.decoded) return m.decoded.type + (m.decoded.records > 1 ? ' ×' + m.decoded.records : '') + (m.decoded.short ? ' (short)' : '');
  return m.size ? 'no record known for this code: see hex' : 'no payload';
}

function valueText(v) {
  return typeof v === 'string' ? v : JSON.stringify(v);
}

// The row of one message and the hidden row under it with its fields and bytes.
function addMessage(body, m, dir, note) {
  const tr = body.insertRow();
  tr.className = 'msg ' + dir;
  tr.dataset.code = m.code;
  tr.insertCell().textContent = dir === 'req' ? '→' : '←';
  tr.insertCell().textContent = m.code;
  tr.insertCell().textContent = m.size;
  tr.insertCell().textContent = summary(m) + (note ? ' · ' + note : '');
  const detail = body.insertRow();
  detail.className = 'detail';
  detail.hidden = true;
  const cell = detail.insertCell();
  cell.colSpan = 4;
  if (m.decoded) {
    const t = document.createElement('table');
    t.className = 'fields';
    t.innerHTML = '<thead><tr><th>name</th><th>offset</th><th>type</th><th>value</th></tr></thead><tbody></tbody>';
    for (const f of m.decoded.fields) {
      const r = t.tBodies[0].insertRow();
      if (f.masked) r.className = 'masked';
      for (const v of [f.name, f.offset, f.type, valueText(f.value)]) r.insertCell().textContent = v;
    }
    cell.appendChild(t);
  }
  const hexBtn = document.createElement('button');
  hexBtn.type = 'button';
  hexBtn.className = 'hex-btn';
  hexBtn.textContent = 'hex';
  const pre = document.createElement('pre');
  pre.className = 'hex';
  pre.hidden = !!m.decoded;
  pre.textContent = (m.payload || '(no payload)').replace(/(.{64})/g, '$1\n');
  hexBtn.addEventListener('click', () => { pre.hidden = !pre.hidden; });
  cell.append(hexBtn, pre);
  tr.addEventListener('click', () => { detail.hidden = !detail.hidden; });
}

function showDaemon(log) {
  const body = $('daemon-view').tBodies[0];
  body.textContent = '';
  if (!log) {
    $('daemon-note').textContent = 'The daemon log is not served here (only scripts/demo serves it).';
    return;
  }
  for (const m of log.lines) {
    addMessage(body, m, 'req', '');
    for (const a of m.answers || []) {
      const how = [a.rule ? 'scenario rule ' + a.rule : '', a.delay_ms ? a.delay_ms + ' ms late' : ''].filter(Boolean).join(', ');
      if (a.none !== undefined) {
        const tr = body.insertRow();
        tr.className = 'msg none';
        tr.insertCell().textContent = '←';
        const c = tr.insertCell();
        c.colSpan = 3;
        c.textContent = 'no answer: ' + a.none + (how ? ' (' + how + ')' : '');
      } else {
        addMessage(body, a, 'ans', how);
      }
    }
  }
  $('daemon-note').textContent = log.lines.length
    ? (log.skipped ? 'Older lines skipped. ' : '') + (log.decoded ? '' : 'This build carries no record layouts: bytes only.')
    : 'No message reached the daemon for this request.';
}

// ---- request and response ----

function requestUrl(text) {
  // The handlers read the query string as the browser sends it (only %22 is decoded), so JSON goes
  // without the spaces a person types; only what would end the URL is escaped.
  let q = text.trim();
  try { q = JSON.stringify(JSON.parse(q)); } catch (e) { /* not JSON: sent as typed */ }
  q = q.replace(/%(?![0-9a-fA-F]{2})/g, '%25').replace(/#/g, '%23');
  return CGI + current.path + (q ? '?' + q : '');
}

async function send(ev) {
  if (ev) ev.preventDefault();
  if (!current) return;
  const mode = $('req-mode').value;
  const text = $('req-text').value;
  localStorage.setItem(KEEP + current.path, JSON.stringify({ mode, text }));
  let init = {};
  let url = CGI + current.path;
  if (mode === 'get') {
    url = requestUrl(text);
  } else if (mode === 'json') {
    init = { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text };
  } else {
    const f = $('req-file').files[0];
    if (!f) { $('resp-note').textContent = 'Pick a file first.'; $('result').hidden = false; return; }
    const form = new FormData();
    form.append('file', f, f.name);
    url = requestUrl(text);
    init = { method: 'POST', body: form };
  }
  $('send').disabled = true;
  const before = await daemonLog();
  const t0 = performance.now();
  const cmd = current;
  const tick = () => {
    const spent = Math.floor((performance.now() - t0) / 1000);
    $('waiting-text').textContent = 'Waiting for the answer: ' + spent + ' s' + (cmd.waits
      ? ' of at most ' + seconds(cmd.wait_bound_ms) + ' (how long this command waits for the daemon)'
      : ' (this command does not wait for the daemon)');
  };
  tick();
  $('waiting').hidden = false;
  const timer = setInterval(tick, 250);
  let status = '';
  try {
    const res = await fetch(url, init);
    status = String(res.status);
    await showResponse(res, performance.now() - t0);
  } catch (e) {
    status = 'no answer';
    $('resp-status').textContent = 'no answer';
    $('resp-note').textContent = e.message;
  } finally {
    clearInterval(timer);
    $('waiting').hidden = true;
  }
  remember(cmd.path, { time: new Date().toISOString(), mode, text, status });
  if (current === cmd) showHistory();
  showDaemon(before ? await daemonLog(before) : null);
  $('result').hidden = false;
  $('send').disabled = false;
  loadScenarios(); // the rules' hits
}

async function showResponse(res, ms) {
  const st = $('resp-status');
  st.textContent = res.status + ' ' + res.statusText;
  st.className = res.ok ? 'ok' : 'bad';
  $('resp-time').textContent = Math.round(ms) + ' ms';
  let headers = '';
  res.headers.forEach((v, k) => { headers += k + ': ' + v + '\n'; });
  $('resp-headers').textContent = headers;
  const note = $('resp-note');
  note.textContent = '';
  if (res.status === 401) {
    note.textContent = '401 Unauthorized: no valid session for this request. Log out and log in again.';
  } else if (res.status === 403) {
    note.textContent = '403 Forbidden: the account lacks the right this command needs (' +
      (RIGHTS[current.right] || current.right) + '), or the request was taken as cross-site.';
  }
  const type = res.headers.get('Content-Type') || '';
  const out = $('resp-body');
  out.textContent = '';
  if (/^(text\/|application\/json)/i.test(type) || !type) {
    const text = await res.text();
    let pretty = text;
    try { pretty = JSON.stringify(JSON.parse(text), null, 2); } catch (e) { /* shown as sent */ }
    out.textContent = pretty || '(empty body)';
    return;
  }
  const blob = await res.blob();
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  const disp = /filename="?([^";]+)/.exec(res.headers.get('Content-Disposition') || '');
  a.download = disp ? disp[1] : 'answer.bin';
  a.textContent = 'save ' + a.download;
  out.append(blob.size + ' bytes of ' + type + ' — ', a);
}

// ---- start ----

$('login-form').addEventListener('submit', login);
$('logout').addEventListener('click', logout);
$('search').addEventListener('input', filter);
$('req-form').addEventListener('submit', send);
$('req-mode').addEventListener('change', modeChanged);
$('example').addEventListener('click', useExample);
$('copy-curl').addEventListener('click', () => copyRequest('curl'));
$('copy-fetch').addEventListener('click', () => copyRequest('fetch'));
$('history-clear').addEventListener('click', clearHistory);
$('scenario-apply').addEventListener('click', applyScenario);
window.addEventListener('hashchange', () => select(decodeURIComponent(location.hash.slice(1))));
showLoggedIn(!!cookie('sessionId'));
