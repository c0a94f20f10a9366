#!/usr/bin/env python3
"""Picks the console's example request of every command from the requests the test suite sent.

    pick_examples.py REQUESTS.jsonl BUILD_DIR OUT.json

REQUESTS.jsonl holds one line per request a test sent to nvr.cgi (the harness writes it when
NVR_TEST_RECORD_REQUESTS names a file). A request the console can send as it is (GET with a query
string, POST with a JSON body, or a file upload with a query string) becomes a candidate. Each
candidate is then sent, in a fresh root of its own, to BUILD_DIR's nvr.cgi with nvr-coresim
answering, as a logged-in administrator; the first one per command that gets an answer (no refusal,
no error text) is its example. Candidates the tests saw answered come first, then the most sent,
then the shortest, so the pick does not depend on the order in which parallel tests ran. scripts/console-examples runs all of it.
"""
import collections
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ERROR_TEXTS = {
    'CGI ERROR', '{status:"CGI ERROR"}', '{"status":"CGI ERROR"}', 'ERROR', 'Error', 'error', 'FAILED',
    '{"status":-1}', 'UNAUTHORIZED', 'FORBIDDEN', 'NO', 'Failed', 'failed',
}
PASSWORD = 'console-examples'
# nvr.cgi runs outside programs (tcpdump, tar...) by name: a candidate never finds one here.
NO_PROGRAMS = '/nonexistent'


def mode_of(rec):
    """The console's way of sending this request, or None when it cannot send it as it is."""
    ctype = rec['content_type'].split(';')[0].strip().lower()
    if rec['upload']:
        return 'file'
    if rec['method'] == 'GET' and not rec['body']:
        return 'get'
    if rec['method'] == 'POST' and ctype == 'application/json' and not rec['query']:
        return 'json'
    return None


def answered(proc_out, code):
    """True when nvr.cgi's output is a real answer: no refusal status, a body, no error text."""
    if code != 0:
        return False
    head, sep, body = proc_out.partition(b'\r\n\r\n')
    if not sep:
        head, sep, body = proc_out.partition(b'\n\n')
    if not sep:
        return False
    if b'Status: 4' in head or b'Status: 5' in head:
        return False
    text = body.decode('utf-8', 'replace').strip()
    if not text or text in ERROR_TEXTS or text.startswith('CGI ERROR'):
        return False
    try:
        obj = json.loads(text)
    except ValueError:
        return True
    # A JSON answer that only reports a failure.
    if isinstance(obj, dict):
        for key in ('status', 'result', 'res', 'resultString'):
            if obj.get(key) in ('CGI ERROR', 'ERROR', 'FAILED', 'Error', 'NO') or obj.get(key) == -1:
                return False
    return True


def start_sim(build, env):
    """nvr-coresim on env's NVR_ROOT, once its socket is there (at most 5 s)."""
    sim = subprocess.Popen([os.path.join(build, 'bin', 'nvr-coresim')], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sock = os.path.join(env['NVR_ROOT'], 'var/run/zusocket')
    for _ in range(500):
        if os.path.exists(sock):
            break
        time.sleep(0.01)
    return sim


class Device:
    """A root copied from the template (store and administrator session) with a fresh nvr-coresim
    on it: nothing an earlier candidate did, to the store or to the daemon's state, carries over."""

    def __init__(self, build, template, cookie):
        self.build = build
        self.root = tempfile.mkdtemp(prefix='nvr-example-')
        shutil.copytree(template, self.root, dirs_exist_ok=True, symlinks=True)
        self.env = dict(os.environ, NVR_ROOT=self.root, NVR_IPC_STEP_MS='2')
        self.cookie = cookie
        self.sim = start_sim(build, self.env)

    def cgi(self, method, path, query, ctype, body):
        return run_cgi(self.build, self.env, self.cookie, method, path, query, ctype, body)

    def close(self):
        self.sim.terminate()
        self.sim.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def run_cgi(build, env, cookie, method, path, query, ctype, body):
    env = dict(env, GATEWAY_INTERFACE='CGI/1.1', REQUEST_METHOD=method, PATH_INFO=path,
               QUERY_STRING=query, CONTENT_TYPE=ctype, CONTENT_LENGTH=str(len(body)),
               HTTP_COOKIE=cookie, REMOTE_ADDR='127.0.0.1', SERVER_NAME='127.0.0.1',
               HTTP_HOST='127.0.0.1', SCRIPT_NAME='/cgi-bin/nvr.cgi',
               PATH=NO_PROGRAMS)
    try:
        p = subprocess.run([os.path.join(build, 'bin', 'nvr.cgi')], input=body, env=env,
                           capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return b'', -1
    return p.stdout, p.returncode


def logged_in_template(build):
    """An initialised store with the administrator logged in; the daemon that saw the login is
    gone again, with its log and socket. Returns (folder, cookie)."""
    root = tempfile.mkdtemp(prefix='nvr-example-template-')
    env = dict(os.environ, NVR_ROOT=root, NVR_IPC_STEP_MS='2')
    subprocess.run([os.path.join(build, 'bin', 'nvr-db'), 'init', '--admin-password', PASSWORD],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    sim = start_sim(build, env)
    body = json.dumps({'userName': 'admin', 'md5': hashlib.md5(PASSWORD.encode()).hexdigest()}).encode()
    out, _ = run_cgi(build, env, '', 'POST', '/1000', '', 'application/json', body)
    sim.terminate()
    sim.wait()
    for leftover in ('var/log/coresim.jsonl', 'var/run/zusocket'):
        try:
            os.remove(os.path.join(root, leftover))
        except FileNotFoundError:
            pass
    sid = json.loads(out.partition(b'\r\n\r\n')[2] or b'{}').get('sessionId')
    if not sid:
        raise RuntimeError('the example device refused the administrator login')
    return root, 'userName=admin; sessionId=%s' % sid


def multipart(content=b'example'):
    boundary = 'ConsoleExample'
    body = ('--%s\r\nContent-Disposition: form-data; name="file"; filename="example.bin"\r\n'
            'Content-Type: application/octet-stream\r\n\r\n' % boundary).encode() + content + \
           ('\r\n--%s--\r\n' % boundary).encode()
    return 'multipart/form-data; boundary=' + boundary, body


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    records, build, out_path = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    catalogue = json.load(open(os.path.join(build, 'www', 'catalogue.json')))
    paths = [c['path'] for c in catalogue['commands']]

    counts = collections.Counter()
    answered_in_test = set()
    for line in open(records, encoding='utf-8', errors='replace'):
        if '\ufffd' in line:
            continue  # not UTF-8: no example for a page to show
        try:
            rec = json.loads(line)
        except ValueError:
            continue
        mode = mode_of(rec)
        if mode is None or rec['path'] not in paths:
            continue
        text = rec['body'] if mode == 'json' else rec['query']
        # Whether the test saw an answer: most tests of a command send what it must refuse.
        seen = rec['exit'] == 0 and rec['headers'] != '' and 'Status: 4' not in rec['headers'] \
            and 'Status: 5' not in rec['headers']
        counts[(rec['path'], mode, text)] += 1
        if seen:
            answered_in_test.add((rec['path'], mode, text))
    by_path = collections.defaultdict(list)
    for (path, mode, text), n in counts.items():
        by_path[path].append(((path, mode, text) not in answered_in_test, -n, len(text), mode, text))

    template, cookie = logged_in_template(build)
    examples = {}
    tried = 0
    for path in paths:
        for _, _, _, mode, text in sorted(by_path.get(path, []))[:12]:
            tried += 1
            dev = Device(build, template, cookie)
            try:
                if mode == 'json':
                    out, code = dev.cgi('POST', path, '', 'application/json', text.encode())
                elif mode == 'get':
                    out, code = dev.cgi('GET', path, text, '', b'')
                else:
                    ctype, body = multipart()
                    out, code = dev.cgi('POST', path, text, ctype, body)
            finally:
                dev.close()
            if answered(out, code):
                examples[path] = {'mode': mode, 'text': text}
                break
    shutil.rmtree(template, ignore_errors=True)
    with open(out_path + '.tmp', 'w', encoding='utf-8') as f:
        json.dump(examples, f, indent=1, sort_keys=True, ensure_ascii=False)
        f.write('\n')
    os.replace(out_path + '.tmp', out_path)
    print('%d of %d commands have an example (%d candidates tried, %d commands sent by no test)'
          % (len(examples), len(paths), tried, sum(1 for p in paths if p not in by_path)))


if __name__ == '__main__':
    main()
