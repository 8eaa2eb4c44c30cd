#!/usr/bin/env python3
# Lists raw widget pointers in tests/ that are declared, then used after something that runs
# the event loop (a wait, processEvents, an awaited task, or a test helper that does one of these),
# within the same block, or read in the condition of a QTRY_* wait, which is read again after each
# turn it runs. A heuristic read of the text, not of the C++: it names places to look at. The
# test's own window (`w.window.get()`), which only the test deletes, is the rule's one exception
# and is not listed. Run from the checkout: python3 scripts/list-held-widget-pointers.py; exits 1
# when it lists any.
import re, sys, pathlib
root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.')
files = [p for p in (root/'tests').rglob('*') if p.suffix in ('.cpp', '.h') and not {'fuzz','e2e','host_windows','host_linux'} & set(p.parts)]
BASE_WAIT = r'QTRY_\w+|\bqWait\w*\b|\bqWaitFor\w*|\.wait\(|processEvents|sendPostedEvents|\bwaitFor\w*|\bsettle\(|\bexec\(|\bawait\w*\(|QCoro::waitFor|advance\('
text = {p: p.read_text() for p in files}
defre = re.compile(r'^[ \t]*(?:inline\s+|static\s+|virtual\s+|template\s*<[^>]*>\s*)*[\w:<>,\*&\s]+?[\s\*&](\w+)\s*\([^;{]*\)\s*(?:const\s*)?(?:override\s*)?\{', re.M)
bodies = {}
for p, t in text.items():
    for m in defre.finditer(t):
        name = m.group(1)
        if name in ('if', 'for', 'while', 'switch', 'return', 'catch'):
            continue
        i = m.end(); depth = 1
        while i < len(t) and depth:
            if t[i] == '{': depth += 1
            elif t[i] == '}': depth -= 1
            i += 1
        bodies.setdefault(name, []).append(t[m.end():i])
appnames = set(re.findall(r'\b(\w+)\s*\(', ' '.join(q.read_text(errors='ignore') for q in (root/'application').rglob('*.h'))))
common = {'at','add','bool','button','connect','text','show','hide','count','size','value','data','name','build','change','changed','clicked','complete','contents','dir','bind','base','address','actions','answer'}
eligible = {n for n in bodies if n not in appnames and n not in common and not n[0].isupper()}
waiters = set()
changed = True
while changed:
    changed = False
    extra = '|'.join(r'(?<![\w\.>:])%s\(' % re.escape(n) for n in waiters)
    wp = re.compile(BASE_WAIT + ('|' + extra if extra else ''))
    for n in eligible:
        if n not in waiters and any(wp.search(b) for b in bodies[n]):
            waiters.add(n); changed = True
extra = '|'.join(r'(?<![\w\.>:])%s\(' % re.escape(n) for n in sorted(waiters))
QTRY = re.compile(r'QTRY_\w+')
WAIT = re.compile(BASE_WAIT + ('|' + extra if extra else ''))
WIDGETISH = re.compile(r'(Widget|Dialog|Sheet|SnackBar|Bar|Button|Edit|Page|Label|View|Box|Panel|Card|Field|Screen|Layer|Overlay|Frame|Area|Menu|List|Switch|Chip|Toast|Banner|Navigator|Picker|Room|Root|Window|Surface|Tabs|Setup|Editor|Form|Line|Spin|Slider|Combo|Check|Radio|Header|Tile|Text|Scroll|Splash|Gate|Shell|Composer|Strip|Bubble|Row)$')
NOT = re.compile(r'^(QAccessible\w*|QNetworkReply|Q\w*Model|RecordedRequest|FakeBackend|QObject|QTimer|QAction|QWindow|QScreen|QStyle|QLayout|QLayoutItem|QTextDocument|QMimeData|QAudioOutput|QMediaPlayer|\w*Item|QTextCursor|QFontMetrics)$')
decl = re.compile(r'(?:const\s+)?(auto|[A-Z][\w:]*)\s*\*\s*(?:const\s+)?(\w+)\s*=\s*([^;]*)')
out = []
for p, t in sorted(text.items()):
    lines = t.split('\n')
    for i, line in enumerate(lines):
        s = line.split('//')[0]
        m = decl.search(s)
        if not m or re.match(r'\s*for\s*\(', s):
            continue
        typ, var, init = m.groups()
        if NOT.match(typ):
            continue
        if re.fullmatch(r'\s*(?:\w+(?:\.|->))*window\.get\(\)\s*', init):
            continue
        if typ == 'auto':
            made = re.match(r'new (\w+)', init.strip())
            if made and not WIDGETISH.search(made.group(1)) and not made.group(1).startswith('Q') and made.group(1) in ('QTcpServer',):
                continue
            if made and made.group(1) in ('QTcpServer', 'QTimer', 'QObject', 'QNetworkAccessManager', 'QEventLoop', 'QSignalSpy', 'QProcess', 'QLocalServer', 'QTcpSocket'):
                continue
            if not re.search(r'find|button|Named|current|qobject_cast|static_cast|new |open|sheet|Sheet|dialog|Dialog|question|layer|Layer|widget|Widget|page|Page|focus|child|window|bar|Bar|field|Field|input|card|edit|list|view|topLevel|At\(', init):
                continue
        elif not WIDGETISH.search(typ):
            continue
        depth = 0; waited = None; use = None
        for j in range(i + 1, min(len(lines), i + 400)):
            l = re.sub(r'"(?:[^"\\]|\\.)*"', '""', lines[j]).split('//')[0]
            refind = re.search(r'(?<![\w\.>])%s\s*=[^=]' % re.escape(var), l)
            if waited is None and WAIT.search(l):
                if not refind:
                    waited = j
                    # A wait's condition is read again after each turn it runs: a pointer read
                    # there is read across the event loop too, unless the condition finds it
                    # again each time.
                    cond, k = l, j
                    while (QTRY.search(l) and cond.count('(') > cond.count(')')
                           and k + 1 < len(lines)):
                        k += 1
                        cond += re.sub(r'"(?:[^"\\]|\\.)*"', '""', lines[k]).split('//')[0]
                    read = re.search(r'(?<![\w\.>:])%s\b' % re.escape(var), cond)
                    found = re.search(r'(?<![\w\.>])%s\s*=[^=]' % re.escape(var), cond)
                    if QTRY.search(l) and read and not found:
                        use = j
                        break
            elif waited is not None and refind:
                break
            elif waited is not None and re.search(r'(?<![\w\.>:])%s\b' % re.escape(var), l):
                use = j; break
            depth += l.count('{') - l.count('}')
            if depth < 0:
                break
        if waited is not None and use is not None:
            out.append(f'{p.relative_to(root)}:{i+1}: {typ}* {var}  wait@{waited+1}  use@{use+1}')
if out:
    print('\n'.join(out))
print(len(out), 'candidates;', len(waiters), 'helpers that wait', file=sys.stderr)
sys.exit(1 if out else 0)
