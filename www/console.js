// The demo's console: log in, find a command in the catalogue, send it with the session's cookies,
// show the answer and the messages the simulated daemon received meanwhile. Plain script, no
// build step; everything it loads comes from the same server.
'use strict';

const CGI = '/cgi-bin/nvr.cgi';
const CATALOGUE = 'catalogue.json';
const EXAMPLES = 'examples.json'; // per path a request the test suite sends that gets an answer
const DAEMON_LOG = '/demo/coresim-log';
const KEEP = 'nvr-console:'; // localStorage prefix of the last request per command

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
    $('login-msg').textContent = 'Login refused (' + res.status + '): ' + (text.trim() || res.statusText);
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
  const facts = [['module', c.module], ['handler', c.handler], ['right', RIGHTS[c.right] || c.right],
    ['asks the daemon', asks], ['waits for the daemon', c.waits ? 'yes' : 'no'], ['answers routed to it', answers]];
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

async function daemonLog(after) {
  try {
    const res = await fetch(DAEMON_LOG + (after === undefined ? '' : '?after=' + after), { cache: 'no-store' });
    return res.ok ? await res.json() : null;
  } catch (e) {
    return null;
  }
}

function showDaemon(log) {
  const body = $('daemon-view').tBodies[0];
  body.textContent = '';
  if (!log) {
    $('daemon-note').textContent = 'The daemon log is not served here (only scripts/demo serves it).';
    return;
  }
  for (const m of log.lines) {
    const tr = body.insertRow();
    tr.dataset.code = m.code;
    const hex = m.payload || '';
    for (const v of [m.code, m.size, hex.length > 96 ? hex.slice(0, 96) + '…' : hex]) tr.insertCell().textContent = v;
  }
  $('daemon-note').textContent = log.lines.length ? (log.skipped ? 'Older lines skipped.' : '')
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
  ev.preventDefault();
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
  try {
    const res = await fetch(url, init);
    await showResponse(res, performance.now() - t0);
  } catch (e) {
    $('resp-status').textContent = 'no answer';
    $('resp-note').textContent = e.message;
  }
  showDaemon(before ? await daemonLog(before.size) : null);
  $('result').hidden = false;
  $('send').disabled = false;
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
window.addEventListener('hashchange', () => select(decodeURIComponent(location.hash.slice(1))));
showLoggedIn(!!cookie('sessionId'));
