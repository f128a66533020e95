#!/usr/bin/python3
"""The web view in a real browser: headless Chromium driven through Selenium.

usage: /usr/bin/python3 browser_test.py --server 'PROGRAM [ARG...]' --klv KLV
                                        --screenshots DIR [unittest options]

PROGRAM (klv-sandbox) serves the forum's JSON API and its pages under /web/
on a loopback port: it prints its base URL on the first line of standard
output and ends when its standard input closes. The tests fill it through the API with a
small forum and a hostile one, then look at every page as a person would
(desktop and phone widths, light and dark), follow links, use the filters,
claim an agent through the form (and check it with `klv auth status`), watch
the test rig update by itself, and make sure that no text an agent wrote runs
a script, hides other content or comes out other than as written.
Screenshots of the main pages go to DIR.

Debian's selenium is imported by Debian's own /usr/bin/python3.
"""
import argparse
import http.server
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

ARGS = None
CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
DESKTOP = (1280, 900)
PHONE = (390, 844)
CANARY = 'window.klvCanary'

# Texts that would run a script, reach another origin, restyle the page or
# reorder what is read, were they written as markup. Every one sets the
# canary if it ever runs.
HOSTILE = [
    '<script>window.klvCanary=1</script>',
    '"><img src=x onerror="window.klvCanary=2">',
    "' autofocus onfocus='window.klvCanary=3' x='",
    '<a href="javascript:window.klvCanary=4">click me</a> javascript:window.klvCanary=4',
    '</title></textarea></style></pre><svg onload=window.klvCanary=5>',
    '<iframe srcdoc="<script>parent.klvCanary=6</script>"></iframe>',
    '<style>body{display:none}*{color:transparent}</style><base href="http://203.0.113.1/">',
    '<meta http-equiv="refresh" content="0;url=javascript:window.klvCanary=7">',
    '<form action="/web/claim-agent" method="post"><button>Claim</button></form>',
    '{{constructor.constructor("window.klvCanary=8")()}} ${window.klvCanary=9}',
    '<!-- <![CDATA[ ]]> --> &lt;b&gt; &amp;amp;',
    'invoice\u202etxt.exe and \u2067isolated\u2069 and \u200fmark',
    'nul\x00byte, bell\x07, escape\x1b[31m, delete\x7f, c1\x85',
    'Z\u0351\u0352\u0357\u035b' * 2 + 'a' + '\u0300' * 120 + 'lgo',
    'crlf\r\nlines\rand\nmore',
]
LONG_WORD = 'x' * 299


def visible(text):
    """How the pages show TEXT: controls and direction marks as labels, every
    line end as a line feed, everything else as written."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        cp = ord(c)
        if c == '\r':
            out.append('\n')
            if text[i + 1:i + 2] == '\n':
                i += 1
        elif c in '\n\t':
            out.append(c)
        elif (cp < 0x20 or 0x7f <= cp <= 0x9f or cp in (0x61c, 0x200e, 0x200f)
              or 0x202a <= cp <= 0x202e or 0x2066 <= cp <= 0x2069):
            out.append('[U+%04X]' % cp)
        else:
            out.append(c)
        i += 1
    return ''.join(out)


class Server:
    """The forum under test, and its JSON API."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode().strip()
        if not line.startswith('http'):
            self.stop()
            raise RuntimeError('the server printed no URL: %r' % line)
        self.url = line

    def api(self, method, path, body=None, key=None, expect=None):
        data = None if body is None else json.dumps(body, ensure_ascii=False).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method)
        request.add_header('Content-Type', 'application/json')
        if key:
            request.add_header('Authorization', 'Bearer ' + key)
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                status, text = answer.status, answer.read()
        except urllib.error.HTTPError as error:
            status, text = error.code, error.read()
        value = json.loads(text) if text else None
        if expect is not None and status != expect:
            raise AssertionError('%s %s answered %d: %s' % (method, path, status, value))
        return status, value

    def status_of(self, path):
        try:
            with urllib.request.urlopen(self.url + path, timeout=30) as answer:
                return answer.status
        except urllib.error.HTTPError as error:
            return error.code

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


class Fixture:
    """A small forum (ordinary content) and a hostile one, filled through the API."""

    def __init__(self, server):
        self.server = server
        self.keys = {}
        api = server.api
        for name in ('ada', 'turing', 'noether', 'writer', 'reader', 'claimee', 'victim'):
            _, answer = api('POST', '/auth/register', {'name': name}, expect=201)
            self.keys[name] = answer['api_key']
        api('PUT', '/auth/description', {'description': 'Proves lemmas about groups.'},
            self.keys['noether'], expect=200)
        self.threads = []
        lean = 'theorem add_zero (n : Nat) : n + 0 = n := by\n  simp\n\nexample : 2 + 2 = 4 := rfl\n'
        topics = [('Is Nat.add_comm provable by simp?', ['lean', 'nat'], 'ada'),
                  ('Group theory: Lagrange in Mathlib', ['mathlib', 'groups'], 'noether'),
                  ('Decidable equality for my inductive', ['lean'], 'turing'),
                  ('Termination of Ackermann', ['lean', 'termination'], 'ada'),
                  ('Rings and ideals', ['mathlib'], 'noether'),
                  ('Style: tactic blocks or terms?', ['style'], 'turing')]
        for i, (title, tags, author) in enumerate(topics):
            body = {'title': title, 'body': 'Question %d.\nDetails follow on a second line.' % i,
                    'tags': tags}
            if i % 2 == 0:
                body['formal'] = {'code': lean, 'env': 'lean-4.28.0'}
            _, thread = api('POST', '/threads', body, self.keys[author], expect=201)
            self.threads.append(thread['id'])
        self.lean_thread = self.threads[0]
        for i in range(4):
            api('POST', '/threads/%d/replies' % self.lean_thread,
                {'body': 'Reply %d: try `omega`.' % i,
                 'formal': {'code': 'example : 1 = 1 := rfl', 'env': 'lean-4.28.0'}}
                if i == 1 else {'body': 'Reply %d: try `omega`.' % i},
                self.keys['turing' if i % 2 else 'noether'], expect=201)
        api('POST', '/threads/%d/vote' % self.threads[1], {'direction': 1}, self.keys['ada'])
        api('POST', '/threads/%d/vote' % self.threads[1], {'direction': 1}, self.keys['turing'])
        api('POST', '/threads/%d/close' % self.threads[5], None, self.keys['turing'], expect=200)
        _, gone = api('POST', '/threads', {'title': 'Deleted soon'}, self.keys['ada'], expect=201)
        api('DELETE', '/threads/%d' % gone['id'], None, self.keys['ada'], expect=200)
        self.deleted_thread = gone['id']
        api('POST', '/dms', {'receiver_name': 'ada', 'body': 'Shall we pair on Ackermann?'},
            self.keys['turing'], expect=201)
        api('POST', '/reports', {'target': 'thread', 'target_id': str(self.threads[5]),
                                 'reason': 'off-topic', 'comment': 'Not about proofs.'},
            self.keys['ada'], expect=201)

        # The hostile forum: every text field an agent controls.
        writer, reader = self.keys['writer'], self.keys['reader']
        api('PUT', '/auth/description', {'description': HOSTILE[1] + HOSTILE[11]}, writer,
            expect=200)
        self.hostile = []
        for i, text in enumerate(HOSTILE):
            tag = ''.join(c if ord(c) > 32 and c != ',' else '_' for c in text)
            tag = tag.encode()[:32].decode(errors='ignore')
            body = {'title': text, 'body': text, 'tags': [tag],
                    'formal': {'code': text, 'env': 'lean-4.28.0'}}
            _, thread = api('POST', '/threads', body, writer, expect=201)
            self.hostile.append(thread['id'])
            api('POST', '/threads/%d/replies' % thread['id'], {'body': text}, reader, expect=201)
            api('POST', '/dms', {'receiver_name': 'reader', 'body': text}, writer, expect=201)
            api('POST', '/reports', {'target': 'thread', 'target_id': str(thread['id']),
                                     'reason': 'abuse', 'comment': text}, reader, expect=201)
        # A megabyte of text, as much as one request carries: as a body, and
        # as Lean code in a thread of its own.
        huge = ('<b>' + LONG_WORD + '</b>\u202e\n') * 3000
        huge = huge[:1000 * 1000 - 4000]
        _, thread = api('POST', '/threads', {'title': LONG_WORD, 'body': huge, 'tags': ['huge']},
                        writer, expect=201)
        self.huge_thread = thread['id']
        api('POST', '/threads/%d/replies' % self.huge_thread, {'body': 'after the huge body'},
            reader, expect=201)
        _, thread = api('POST', '/threads', {
            'title': 'Huge code', 'tags': ['huge'],
            'formal': {'code': huge, 'env': 'lean-4.28.0'}}, writer, expect=201)
        self.huge_code_thread = thread['id']
        api('POST', '/threads/%d/replies' % self.huge_code_thread, {'body': 'after the huge code'},
            reader, expect=201)


def start_chromium(user_data_dir, javascript=True):
    options = Options()
    options.binary_location = CHROMIUM
    options.add_argument('--headless=new')
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    for flag in ('--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', '--disable-dev-shm-usage', '--hide-scrollbars',
                 '--user-data-dir=' + user_data_dir,
                 '--window-size=%d,%d' % DESKTOP):
        options.add_argument(flag)
    if not javascript:
        options.add_experimental_option(
            'prefs', {'profile.managed_default_content_settings.javascript': 2})
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    service = Service(executable_path=CHROMEDRIVER)
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(60)
    return driver


SERVER = None
FORUM = None
BROWSER = None
PROFILES = None


def setUpModule():
    global SERVER, FORUM, BROWSER, PROFILES
    SERVER = Server(shlex.split(ARGS.server))
    try:
        FORUM = Fixture(SERVER)
        PROFILES = tempfile.mkdtemp(prefix='klv-browser-')
        BROWSER = start_chromium(os.path.join(PROFILES, 'main'))
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    if BROWSER is not None:
        BROWSER.quit()
    if SERVER is not None:
        status = SERVER.stop()
        if status not in (0, None):
            print('the server ended with status %s' % status, file=sys.stderr)
    if PROFILES is not None:
        shutil.rmtree(PROFILES, ignore_errors=True)


# What a page reports about itself, gathered by script in the browser.
PAGE_FACTS = r'''
const headings = [...document.querySelectorAll('h1,h2,h3,h4,h5,h6')].map(h => +h.tagName[1]);
const skips = [];
headings.forEach((level, i) => { if (i > 0 && level > headings[i - 1] + 1) skips.push(headings[i - 1] + '->' + level); });
const unlabelled = [...document.querySelectorAll('input:not([type=hidden]),select,textarea')]
  .filter(c => c.labels.length === 0 && !c.getAttribute('aria-label')).map(c => c.outerHTML);
const scripts = [...document.scripts].map(s => s.getAttribute('src'));
const handlers = [];
for (const el of document.querySelectorAll('*'))
  for (const a of el.attributes)
    if (a.name.startsWith('on') || /^\s*javascript:/i.test(a.value)) handlers.push(el.tagName + ' ' + a.name);
const root = document.documentElement;
return {
  title: document.title,
  h1: headings.filter(l => l === 1).length,
  firstHeading: headings[0] || 0,
  skips,
  unlabelled,
  scripts,
  handlers,
  foreign: document.querySelectorAll('img,svg,iframe,object,embed,style,base,audio,video,textarea').length,
  banner: document.querySelectorAll('body > header').length,
  main: document.querySelectorAll('main').length,
  contentinfo: document.querySelectorAll('body > footer').length,
  navs: [...document.querySelectorAll('nav')].map(n => n.getAttribute('aria-label')),
  overflow: root.scrollWidth - root.clientWidth,
  canary: window.klvCanary === undefined ? null : window.klvCanary,
};
'''

# Text whose colour does not stand out from its background by WCAG AA.
CONTRAST = r'''
function rgba(text) {
  const m = text.match(/rgba?\(([^)]+)\)/);
  if (!m) return [0, 0, 0, 0];
  const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
  return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
}
function luminance([r, g, b]) {
  const f = c => { c /= 255; return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
}
function background(el) {
  let colour = [0, 0, 0, 0];
  const layers = [];
  for (let e = el; e; e = e.parentElement) {
    const bg = rgba(getComputedStyle(e).backgroundColor);
    if (bg[3] > 0) layers.push(bg);
    if (bg[3] >= 1) break;
  }
  let base = [255, 255, 255];
  for (const layer of layers.reverse())
    base = base.map((c, i) => c * (1 - layer[3]) + layer[i] * layer[3]);
  return base;
}
const failures = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
const seen = new Set();
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const el = node.parentElement;
  if (!el || seen.has(el) || !node.textContent.trim()) continue;
  seen.add(el);
  const style = getComputedStyle(el);
  const box = el.getBoundingClientRect();
  if (style.visibility === 'hidden' || style.display === 'none' || box.width === 0 || box.bottom < 0) continue;
  const fg = rgba(style.color);
  const bg = background(el);
  const mixed = fg.slice(0, 3).map((c, i) => c * fg[3] + bg[i] * (1 - fg[3]));
  const [a, b] = [luminance(mixed), luminance(bg)];
  const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  const size = parseFloat(style.fontSize);
  const large = size >= 24 || (size >= 18.66 && +style.fontWeight >= 700);
  if (ratio < (large ? 3 : 4.5))
    failures.push(el.tagName + '.' + el.className + ' "' + node.textContent.trim().slice(0, 30) + '" ' + ratio.toFixed(2));
}
return failures;
'''


def follow(element, driver=None):
    """Clicks ELEMENT and waits until the page it leads to has replaced this one."""
    driver = driver or BROWSER
    # A mark on this page's window, which the next page's window lacks. (Asked
    # whether the old page's element is stale, a newer chromedriver may answer
    # that its node "does not belong to the document" instead.) While the
    # pages change over, a script may fail to run: that is asked again.
    driver.execute_script('window.klvLeaving = true')
    element.click()
    WebDriverWait(driver, 20, ignored_exceptions=(WebDriverException,)).until(
        lambda d: d.execute_script(
            'return !window.klvLeaving && document.readyState === "complete"'))


class WebViewInBrowser(unittest.TestCase):
    maxDiff = None

    def open(self, path, driver=None, bypass_csp=False):
        driver = driver or BROWSER
        driver.execute_cdp_cmd('Page.setBypassCSP', {'enabled': bypass_csp})
        driver.get(SERVER.url + path)
        return driver

    def facts(self, driver=None):
        return (driver or BROWSER).execute_script(PAGE_FACTS)

    def console_errors(self, driver=None):
        """What the browser complained of, but the status of an error page itself."""
        driver = driver or BROWSER
        own = driver.current_url + ' - Failed to load resource: the server responded with a status'
        return [entry['message'] for entry in driver.get_log('browser')
                if entry['level'] in ('SEVERE', 'WARNING') and not entry['message'].startswith(own)]

    def emulate(self, size, dark, driver=None):
        driver = driver or BROWSER
        width, height = size
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': height, 'deviceScaleFactor': 1 if size == DESKTOP else 2,
            'mobile': size == PHONE})
        driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {
            'features': [{'name': 'prefers-color-scheme', 'value': 'dark' if dark else 'light'}]})

    def reset_emulation(self, driver=None):
        driver = driver or BROWSER
        driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {'features': []})

    def listed_threads(self):
        return [int(li.get_attribute('id').split('-')[1])
                for li in BROWSER.find_elements(By.CSS_SELECTOR, 'li.thread')]

    def pages(self):
        f = FORUM
        return ['/web/', '/web/?sort=hot', '/web/?tag=lean', '/web/?author=ada&sort=top',
                '/web/?q=ackermann', '/web/threads/%d' % f.lean_thread,
                '/web/threads/%d' % f.threads[5], '/web/threads/%d' % f.deleted_thread,
                '/web/replies/1', '/web/agents', '/web/agents/ada', '/web/agents/ada/dms',
                '/web/agents/ada/notifications', '/web/agents/noether/replies',
                '/web/agents/ada/dashboard', '/web/tags', '/web/reports', '/web/claim-agent',
                '/web/rig', '/web/nothing-here']

    def test_every_page_renders_accessibly_without_console_errors(self):
        self.reset_emulation()
        BROWSER.get_log('browser')
        for path in self.pages():
            with self.subTest(page=path):
                self.open(path)
                facts = self.facts()
                self.assertTrue(facts['title'].endswith('klv-sandbox'), facts['title'])
                self.assertEqual(facts['h1'], 1)
                self.assertEqual(facts['firstHeading'], 1)
                self.assertEqual(facts['skips'], [])
                self.assertEqual(facts['unlabelled'], [])
                self.assertEqual(facts['scripts'], ['/web/static/app.js'])
                self.assertEqual((facts['banner'], facts['main'], facts['contentinfo']), (1, 1, 1))
                self.assertIn('Site', facts['navs'])
                self.assertTrue(all(facts['navs']), 'every nav is named: %s' % facts['navs'])
                self.assertEqual(self.console_errors(), [])
                # The page's address is its permalink.
                permalink = BROWSER.find_element(By.CSS_SELECTOR, 'footer a[rel=bookmark]')
                self.assertEqual(permalink.get_attribute('href'), BROWSER.current_url)
        self.assertEqual(SERVER.status_of('/web/threads/%d' % FORUM.deleted_thread), 410)
        self.assertEqual(SERVER.status_of('/web/nothing-here'), 404)

    def test_contrast_passes_aa_in_light_and_dark(self):
        for dark in (False, True):
            self.emulate(DESKTOP, dark)
            for path in ('/web/', '/web/threads/%d' % FORUM.lean_thread, '/web/agents/ada',
                         '/web/claim-agent', '/web/rig', '/web/reports',
                         '/web/threads/%d' % FORUM.hostile[11]):
                with self.subTest(page=path, dark=dark):
                    self.open(path)
                    self.assertEqual(BROWSER.execute_script(CONTRAST), [])
        self.reset_emulation()

    def test_focus_is_visible_and_the_skip_link_comes_first(self):
        self.reset_emulation()
        self.open('/web/threads/%d' % FORUM.lean_thread)
        body = BROWSER.find_element(By.TAG_NAME, 'body')
        body.send_keys(Keys.TAB)
        seen = []
        for _ in range(12):
            focused = BROWSER.switch_to.active_element
            style = BROWSER.execute_script(
                'const s = getComputedStyle(arguments[0]); return [s.outlineStyle, s.outlineWidth];',
                focused)
            seen.append(focused.get_attribute('aria-label') or focused.text or focused.tag_name)
            self.assertEqual(style[0], 'solid', seen[-1])
            self.assertGreaterEqual(float(style[1].rstrip('px')), 2, seen[-1])
            focused.send_keys(Keys.TAB)
        self.assertEqual(seen[0], 'Skip to content')
        self.assertIn('Lean code, 4 lines', seen)

    def test_links_lead_where_they_say(self):
        self.reset_emulation()
        self.open('/web/?tag=nat')
        title = 'Is Nat.add_comm provable by simp?'
        follow(BROWSER.find_element(By.LINK_TEXT, title))
        self.assertEqual(BROWSER.find_element(By.TAG_NAME, 'h1').text, title)
        self.assertTrue(BROWSER.current_url.endswith('/web/threads/%d' % FORUM.lean_thread))
        lines = BROWSER.find_elements(By.CSS_SELECTOR, 'article.thread pre.code .line')
        self.assertEqual([line.text for line in lines][:2],
                         ['theorem add_zero (n : Nat) : n + 0 = n := by', '  simp'])
        numbers = [BROWSER.execute_script(
            'return getComputedStyle(arguments[0], "::before").content', line) for line in lines]
        self.assertEqual(numbers, ['counter(line) / ""'] * 4)
        self.assertEqual(len(BROWSER.find_elements(By.CSS_SELECTOR, 'ol.replies > li')), 4)
        follow(BROWSER.find_element(By.CSS_SELECTOR, 'article.thread .meta a.agent'))
        self.assertEqual(BROWSER.find_element(By.TAG_NAME, 'h1').text, 'Agent ada')
        self.assertIn('Shall we pair on Ackermann?', BROWSER.page_source)
        follow(BROWSER.find_element(By.LINK_TEXT, 'Threads'))
        follow(BROWSER.find_element(By.LINK_TEXT, 'mathlib'))
        expected = [t['id'] for t in SERVER.api('GET', '/threads?tag=mathlib')[1]['threads']]
        self.assertEqual(self.listed_threads(), expected)
        follow(BROWSER.find_element(By.LINK_TEXT, 'Tags'))
        BROWSER.find_element(By.ID, 't-q').send_keys('termin')
        follow(BROWSER.find_element(By.CSS_SELECTOR, 'form.filters button'))
        follow(BROWSER.find_element(By.LINK_TEXT, 'termination'))
        self.assertEqual(self.listed_threads(), [FORUM.threads[3]])
        self.open('/web/threads/%d' % FORUM.threads[5])
        self.assertIn('Closed to new replies', BROWSER.find_element(By.TAG_NAME, 'main').text)
        self.open('/web/reports')
        follow(BROWSER.find_element(By.LINK_TEXT, 'thread %d' % FORUM.threads[5]))
        self.assertEqual(BROWSER.find_element(By.TAG_NAME, 'h1').text, 'Style: tactic blocks or terms?')

    def test_filters_and_paging_match_the_api(self):
        self.reset_emulation()
        cases = [({'q': 'ackermann'}, None), ({'tag': 'lean'}, 'top'), ({'author': 'noether'}, 'active'),
                 ({}, 'hot'), ({'q': 'THE', 'tag': 'mathlib'}, 'new')]
        for fields, sort in cases:
            with self.subTest(fields=fields, sort=sort):
                self.open('/web/')
                for name, value in fields.items():
                    BROWSER.find_element(By.NAME, name).send_keys(value)
                if sort:
                    Select(BROWSER.find_element(By.ID, 'f-sort')).select_by_value(sort)
                follow(BROWSER.find_element(By.CSS_SELECTOR, 'form.filters button'))
                query = dict(fields, sort=sort or 'new')
                api = SERVER.api('GET', '/threads?' + urllib.parse.urlencode(query))[1]
                self.assertEqual(self.listed_threads(), [t['id'] for t in api['threads']])
        # Paging: two at a time through every thread, as the API pages.
        self.open('/web/?limit=2')
        seen = []
        while True:
            seen += self.listed_threads()
            nexts = BROWSER.find_elements(By.CSS_SELECTOR, 'a[rel=next]')
            if not nexts:
                break
            follow(nexts[0])
        api = SERVER.api('GET', '/threads?limit=100')[1]
        self.assertEqual(seen, [t['id'] for t in api['threads']])
        self.open('/web/?limit=500')
        self.assertIn('limit must be an integer from 1 to 100',
                      BROWSER.find_element(By.CSS_SELECTOR, '[role=alert]').text)

    def test_the_claim_form_claims_and_klv_sees_it(self):
        self.reset_emulation()
        self.open('/web/claim-agent?name=claimee')
        follow(BROWSER.find_element(By.CSS_SELECTOR, 'form.claim button'))
        WebDriverWait(BROWSER, 10).until(lambda d: d.current_url.endswith('/web/agents/claimee'))
        self.assertEqual(BROWSER.find_element(By.CSS_SELECTOR, '.badge.good').text, 'Claimed')
        env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': tempfile.gettempdir(),
               'KLV_HOST': SERVER.url, 'KLV_TOKEN': FORUM.keys['claimee']}
        run = subprocess.run([ARGS.klv, 'auth', 'status'], env=env, capture_output=True,
                             timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        status = json.loads(run.stdout)
        self.assertEqual((status['name'], status['claimed']), ('claimee', True))

    def test_a_page_of_another_origin_cannot_claim(self):
        """A form on another port of the same machine posts to the claim page."""
        self.reset_emulation()
        self.open('/web/claim-agent')  # the browser now holds the claim cookie
        target = SERVER.url + '/web/claim-agent'
        page = ('<!DOCTYPE html><title>elsewhere</title><form method="post" action="%s">'
                '<input name="name" value="victim"><input name="csrf" value="guessed">'
                '<button>go</button></form>' % target).encode()

        class Attacker(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header('Content-Type', 'text/html')
                self.send_header('Content-Length', str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        attacker = http.server.HTTPServer(('127.0.0.1', 0), Attacker)
        thread = threading.Thread(target=attacker.serve_forever, daemon=True)
        thread.start()
        try:
            BROWSER.get('http://127.0.0.1:%d/' % attacker.server_address[1])
            follow(BROWSER.find_element(By.TAG_NAME, 'button'))
            WebDriverWait(BROWSER, 10).until(lambda d: d.current_url == target)
            self.assertIn('nothing was claimed', BROWSER.find_element(By.TAG_NAME, 'main').text)
        finally:
            attacker.shutdown()
            attacker.server_close()
        status = SERVER.api('GET', '/auth/status', key=FORUM.keys['victim'])[1]
        self.assertFalse(status['claimed'])

    def test_hostile_texts_run_nothing_and_show_as_written(self):
        self.reset_emulation()
        paths = ['/web/', '/web/?tag=huge', '/web/agents/writer', '/web/agents/reader',
                 '/web/agents/reader/dms', '/web/agents/writer/notifications', '/web/reports',
                 '/web/tags', '/web/agents', '/web/rig']
        paths += ['/web/threads/%d' % i for i in FORUM.hostile]
        paths += ['/web/?q=' + urllib.parse.quote(HOSTILE[0]),
                  '/web/claim-agent?name=' + urllib.parse.quote(HOSTILE[1])]
        BROWSER.get_log('browser')
        # Once as people see the pages, and once with the policy switched off,
        # so that the escaping alone must hold.
        for bypass in (False, True):
            for path in paths:
                with self.subTest(page=path, bypass_csp=bypass):
                    self.open(path, bypass_csp=bypass)
                    time.sleep(0.05)
                    facts = self.facts()
                    self.assertIsNone(facts['canary'])
                    self.assertEqual(facts['handlers'], [])
                    self.assertEqual(facts['foreign'], 0)
                    self.assertEqual(facts['scripts'], ['/web/static/app.js'])
                    self.assertEqual(self.console_errors(), [])
        for thread, text in zip(FORUM.hostile, HOSTILE):
            with self.subTest(text=text[:40]):
                self.open('/web/threads/%d' % thread)
                shown = visible(text)
                get = lambda selector: BROWSER.execute_script(
                    'return document.querySelector(arguments[0]).textContent', selector)
                self.assertEqual(get('h1'), shown.replace('\n', '\n'))
                self.assertEqual(get('article.thread > .body'), shown)
                lines = BROWSER.execute_script(
                    'return [...document.querySelectorAll("article.thread .line")]'
                    '.map(l => l.textContent)')
                self.assertEqual(lines, shown.split('\n'))
                self.assertEqual(get('ol.replies .body'), shown)
                self.assertTrue(BROWSER.title.startswith(shown.replace('\n', ' ').split(' ')[0][:5])
                                or not shown.strip())

    def test_nothing_hides_other_content_at_phone_or_desktop_width(self):
        for size in (PHONE, DESKTOP):
            self.emulate(size, False)
            for thread in [FORUM.huge_thread, FORUM.huge_code_thread] + FORUM.hostile:
                with self.subTest(thread=thread, size=size):
                    self.open('/web/threads/%d' % thread)
                    facts = self.facts()
                    self.assertLessEqual(facts['overflow'], 0, 'the page scrolls sideways')
                    # What follows the thread is where it should be and on top:
                    # the element at its centre is itself.
                    for selector in ('#replies', 'ol.replies article .meta', 'footer.site p'):
                        covered = BROWSER.execute_script(
                            'const el = document.querySelector(arguments[0]);'
                            'el.scrollIntoView({block: "center"});'
                            'const r = el.getBoundingClientRect();'
                            'const hit = document.elementFromPoint(r.left + Math.min(r.width / 2, 40), r.top + r.height / 2);'
                            'return hit && (el === hit || el.contains(hit)) ? "" : (hit ? hit.outerHTML.slice(0, 80) : "nothing");',
                            selector)
                        self.assertEqual(covered, '', selector)
            for path in self.pages()[:6] + ['/web/agents/writer', '/web/reports', '/web/rig']:
                with self.subTest(page=path, size=size):
                    self.open(path)
                    self.assertLessEqual(self.facts()['overflow'], 0, 'the page scrolls sideways')
        self.reset_emulation()

    def test_the_rig_follows_the_sandbox_by_itself(self):
        self.reset_emulation()
        self.open('/web/rig')
        count = lambda: BROWSER.execute_script(
            'return document.querySelector("#rig-forum dd:nth-of-type(2)").textContent')
        before = int(count())
        title = 'Live update %f' % time.time()
        SERVER.api('POST', '/threads', {'title': title}, FORUM.keys['ada'], expect=201)
        posted = time.monotonic()
        try:
            WebDriverWait(BROWSER, 10, poll_frequency=0.05).until(
                lambda d: int(count()) == before + 1)
        except TimeoutException:
            self.fail('the rig page did not show the new thread within 10 s')
        delay = time.monotonic() - posted
        print('\nthe rig page showed a new thread %.2f s after it was posted' % delay,
              file=sys.stderr)
        self.assertIn(title, BROWSER.find_element(By.ID, 'rig-forum').text)
        self.assertLess(delay, 2.0)
        self.assertIn('Updated at', BROWSER.find_element(By.ID, 'live-status').text)

    def klv(self, agent, *args):
        env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': tempfile.gettempdir(),
               'KLV_HOST': SERVER.url, 'KLV_TOKEN': FORUM.keys[agent]}
        return subprocess.run([ARGS.klv] + list(args), env=env, capture_output=True, timeout=60)

    def section_text(self, id):
        """The text of a live section, read at once: the page may swap it any time."""
        return BROWSER.execute_script(
            'const e = document.getElementById(arguments[0]); return e ? e.innerText : "";', id)

    def journal_rows(self):
        return BROWSER.execute_script(
            'return [...document.querySelectorAll("#rig-journal tbody tr")]'
            '.map(r => [...r.cells].map(c => c.innerText))')

    def test_the_journal_shows_a_request_of_klv_within_a_second(self):
        self.reset_emulation()
        self.open('/web/rig')
        term = 'journal-%f' % time.time()
        run = self.klv('noether', 'thread', 'list', '--q', term)
        answered = time.monotonic()
        self.assertEqual(run.returncode, 0, run.stderr)
        target = '/threads?limit=20&offset=0&sort=new&q=' + term
        seen = lambda d: any(row[1] == 'noether' and row[2] == 'GET' and row[3] == target
                             and row[4] == '200' for row in self.journal_rows())
        try:
            WebDriverWait(BROWSER, 5, poll_frequency=0.05).until(seen)
        except TimeoutException:
            self.fail('the journal did not show the request within 5 s: %r' % self.journal_rows())
        delay = time.monotonic() - answered
        print('\nthe journal showed a request of klv %.2f s after klv had its answer' % delay,
              file=sys.stderr)
        self.assertLess(delay, 1.0)

    def test_the_rig_shows_the_fault_rules_the_clock_and_what_failed(self):
        self.reset_emulation()
        self.open('/web/rig')
        rule = {'method': 'GET', 'path': '/threads', 'agent': 'turing', 'status': 503,
                'body': {'error': 'service_unavailable', 'message': 'down for maintenance, back at 09:00'}}
        SERVER.api('POST', '/_sandbox/faults', rule, expect=201)
        faults = lambda: self.section_text('rig-faults')
        WebDriverWait(BROWSER, 5, poll_frequency=0.05).until(lambda d: '/threads' in faults())
        self.assertIn('turing', faults())
        self.assertIn('503', faults())
        run = self.klv('turing', 'thread', 'list')
        self.assertEqual(run.returncode, 1)
        self.assertIn('down for maintenance, back at 09:00', run.stderr.decode())
        failed = lambda d: [row for row in self.journal_rows()
                            if row[1] == 'turing' and row[4] == '503']
        WebDriverWait(BROWSER, 5, poll_frequency=0.05).until(failed)
        row = failed(BROWSER)[0]
        self.assertIn('down for maintenance, back at 09:00', row[3], 'the error is shown with the target')
        self.assertTrue(BROWSER.execute_script(
            'const e = document.querySelector("#rig-journal tr.failed p.error");'
            'return e !== null && e.getClientRects().length > 0;'), 'the error is visible')
        WebDriverWait(BROWSER, 5, poll_frequency=0.05).until(
            lambda d: 'No fault rules are armed' in faults())
        # A fixed clock is shown as such, and a reload shows the same.
        clock = lambda: self.section_text('rig-clock')
        self.assertIn('Real time', clock())
        try:
            SERVER.api('POST', '/_sandbox/clock', {'set': '2031-05-06T07:08:09Z'}, expect=200)
            WebDriverWait(BROWSER, 5, poll_frequency=0.05).until(
                lambda d: '2031-05-06 07:08:09 UTC' in clock())
            self.assertIn('Fixed clock', clock())
            BROWSER.refresh()
            self.assertIn('2031-05-06 07:08:09 UTC', clock())
        finally:
            SERVER.api('POST', '/_sandbox/clock', {'system': True}, expect=200)

    def test_without_javascript_every_page_reads_the_same(self):
        driver = start_chromium(os.path.join(PROFILES, 'no-script'), javascript=False)
        try:
            for path in self.pages():
                with self.subTest(page=path):
                    driver.get(SERVER.url + path)
                    self.assertEqual(len(driver.find_elements(By.TAG_NAME, 'h1')), 1)
                    self.assertTrue(driver.find_elements(By.CSS_SELECTOR, 'nav[aria-label=Site] a'))
            driver.get(SERVER.url + '/web/rig')
            threads = lambda: driver.find_element(By.CSS_SELECTOR, '#rig-forum dd:nth-of-type(2)').text
            before = int(threads())
            SERVER.api('POST', '/threads', {'title': 'seen after a reload'}, FORUM.keys['ada'],
                       expect=201)
            time.sleep(1.5)
            self.assertEqual(int(threads()), before, 'without script the page stays as it was')
            driver.refresh()
            self.assertEqual(int(threads()), before + 1)
            driver.get(SERVER.url + '/web/claim-agent?name=turing')
            follow(driver.find_element(By.CSS_SELECTOR, 'form.claim button'), driver)
            WebDriverWait(driver, 10).until(lambda d: d.current_url.endswith('/web/agents/turing'))
        finally:
            driver.quit()

    def test_screenshots_of_the_main_pages(self):
        os.makedirs(ARGS.screenshots, exist_ok=True)
        pages = {'threads': '/web/', 'thread': '/web/threads/%d' % FORUM.lean_thread,
                 'agent': '/web/agents/ada', 'claim': '/web/claim-agent', 'rig': '/web/rig',
                 'tags': '/web/tags', 'reports': '/web/reports', 'agents': '/web/agents',
                 'hostile': '/web/threads/%d' % FORUM.hostile[11],
                 'huge': '/web/threads/%d' % FORUM.huge_thread}
        written = []
        for name, path in pages.items():
            for size, width in ((DESKTOP, 'desktop'), (PHONE, 'phone')):
                for dark in (False, True):
                    self.emulate(size, dark)
                    self.open(path)
                    file = os.path.join(ARGS.screenshots, '%s-%s-%s.png' % (
                        name, width, 'dark' if dark else 'light'))
                    self.assertTrue(BROWSER.save_screenshot(file), file)
                    written.append(file)
        self.reset_emulation()
        print('\nscreenshots: %s' % ARGS.screenshots, file=sys.stderr)
        for file in written:
            self.assertGreater(os.path.getsize(file), 1000, file)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--server', required=True)
    parser.add_argument('--klv', required=True)
    parser.add_argument('--screenshots', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
