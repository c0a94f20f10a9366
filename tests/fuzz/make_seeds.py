#!/usr/bin/env python3
"""Writes the seed corpora under tests/fuzz/corpus/ from requests the process tests send.

commands: one seed per sampled command path with a query a test sends and a typical daemon answer
(status 0 with a little room, or a one-record list with a larger payload).
intake: the ways a request reaches the front (GET, JSON POST, form POST, multipart uploads).
Run from the top of the repo; it replaces the two folders.
"""
import glob, os, re, shutil, struct

here = os.path.dirname(os.path.abspath(__file__))
pat = re.compile(r'(post_json|get)\("(/[0-9a-z.]+)", *"((?:[^"\\]|\\.)*)"')
reqs = {}
for f in sorted(glob.glob(os.path.join(here, '..', 'test_*.cpp'))):
    for m in pat.finditer(open(f, encoding='utf-8').read()):
        text = bytes(m.group(3), 'utf-8').decode('unicode_escape')
        reqs.setdefault(m.group(2), text)

paths = sorted(reqs)
picked = paths[::max(1, len(paths) // 36)]
out = os.path.join(here, 'corpus', 'commands')
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
for i, p in enumerate(picked):
    if i % 2 == 0:
        script = bytes([0]) + struct.pack('<H', 8) + struct.pack('<ii', 0, 0)
    else:
        script = bytes([0]) + struct.pack('<H', 1024) + struct.pack('<iii', 1, 1, 0)
    data = p.encode() + b'\n' + reqs[p].encode() + b'\0' + script
    with open(os.path.join(out, 'cmd' + p.replace('/', '_').replace('.', '_')), 'wb') as f:
        f.write(data)

sid = 'userName=admin; sessionId=@SID@'
boundary = 'XyZ123'
def multipart(name, filename, content):
    return ('--%s\r\nContent-Disposition: form-data; name="%s"; filename="%s"\r\n'
            'Content-Type: application/octet-stream\r\n\r\n%s\r\n--%s--\r\n'
            % (boundary, name, filename, content, boundary))
intake = {
    'get_status': ('GET', '/6100', '', '', ''),
    'get_query': ('GET', '/2001', '{%22chn%22:1}', '', ''),
    'get_no_session': ('GET', '/6100', '', '', None),
    'post_login': ('POST', '/1000', '', 'application/json',
                   '{"userName":"admin","md5":"0123456789abcdef0123456789abcdef"}'),
    'post_json': ('POST', '/4000', '', 'application/json', '{"chn":1,"enable":1}'),
    'post_form': ('POST', '/6101', '', 'application/x-www-form-urlencoded', 'a=1&b=2\nc=3\n'),
    'upload_cert': ('POST', '/7084', 'param:{"type":1}', 'multipart/form-data; boundary=' + boundary,
                    multipart('file', 'server.pem', '-----BEGIN CERTIFICATE-----\nAAAA\n')),
    'upload_import': ('POST', '/1008', '', 'multipart/form-data; boundary=' + boundary,
                      multipart('file', 'config.tar', 'ustar')),
    'upload_temp': ('POST', '/oem', 'x=1', 'multipart/form-data; boundary=' + boundary,
                    multipart('file', 'oem.zip', 'PK')),
    'upload_raw': ('POST', '/1010', '', 'multipart/form-data; boundary=' + boundary, 'firmware'),
    'upload_other': ('POST', '/6100', '', 'multipart/form-data; boundary=' + boundary,
                     multipart('file', 'a.bin', 'x')),
}
out = os.path.join(here, 'corpus', 'intake')
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
for name, (method, path, query, ctype, body) in intake.items():
    cookie = '' if body is None else sid
    body = body or ''
    lines = ['REQUEST_METHOD=' + method, 'PATH_INFO=' + path, 'QUERY_STRING=' + query,
             'REMOTE_ADDR=127.0.0.1']
    if cookie:
        lines.append('HTTP_COOKIE=' + cookie)
    if ctype:
        lines += ['CONTENT_TYPE=' + ctype, 'CONTENT_LENGTH=%d' % len(body.encode())]
    with open(os.path.join(out, name), 'wb') as f:
        f.write(('\n'.join(lines) + '\n\n' + body).encode())

# Dictionaries: every short name literal of the handlers (JSON keys, values they compare with) for
# the commands; the front's variable names, methods and content types for the intake.
top = os.path.join(here, '..', '..')
words = set()
for f in glob.glob(os.path.join(top, 'modules', '*', '*.cpp')) + glob.glob(os.path.join(top, 'core', '*.cpp')):
    words.update(re.findall(r'"([A-Za-z_][A-Za-z0-9_]{1,31})"', open(f, encoding='utf-8').read()))
# Daemon answers under a code of their own: script records of kind 2 naming each message code.
codes = set()
for f in glob.glob(os.path.join(top, 'modules', '*', '*.[ch]*')) + glob.glob(os.path.join(top, 'core', '*.h')):
    codes.update(int(c) for c in re.findall(r'constexpr int(?:32_t)? k\w+ = (\d{4});', open(f, encoding='utf-8').read()))
with open(os.path.join(here, 'commands.dict'), 'w') as f:
    for w in sorted(words):
        f.write('"%s"\n' % w)
    for c in sorted(codes):
        f.write('"\\x02\\x%02x\\x%02x"\n' % (c & 0xff, c >> 8))
with open(os.path.join(here, 'intake.dict'), 'w') as f:
    for w in ['REQUEST_METHOD=', 'PATH_INFO=', 'QUERY_STRING=', 'CONTENT_TYPE=', 'CONTENT_LENGTH=',
              'HTTP_COOKIE=', 'REMOTE_ADDR=', 'HTTP_HOST=', 'GET', 'POST', 'application/json',
              'application/x-www-form-urlencoded', 'multipart/form-data; boundary=', '%22',
              'sessionId=@SID@', 'userName=admin', 'Content-Disposition: form-data; name="file"; filename="',
              'Content-Type: ', '\\x0d\\x0a', '--', 'param:']:
        f.write('"%s"\n' % w.replace('"', '\\"'))
