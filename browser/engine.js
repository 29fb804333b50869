// Page side of the document model. Runs in an isolated script world, so the
// page's own scripts can neither see nor change it. Page objects are kept in a
// per-document table and named by (token, handle); a new document gets a new
// token, so handles of a replaced document answer as missing.
(function () {
  const NONCE = '@NONCE@';
  // Named after the nonce and checked as an own property: a page element's
  // id (window.__tw) is visible in this world too, an own property is not.
  const KEY = '__tw_' + NONCE;
  if (Object.prototype.hasOwnProperty.call(window, KEY)) return;
  const token = NONCE.slice(0, 8) + Math.random().toString(36).slice(2) + Date.now().toString(36);
  const objs = [];
  const ids = new Map();

  function kind(o) {
    if (o instanceof HTMLSelectElement) return 'select';
    if (o instanceof Element) return 'element';
    if (o instanceof HTMLCollection || o instanceof NodeList) return 'collection';
    return 'other';
  }
  function ref(o) {
    if (o === null || o === undefined) return null;
    let h = ids.get(o);
    if (h === undefined) { h = objs.length; objs.push(o); ids.set(o, h); }
    return { t: token, h: h, k: kind(o) };
  }
  function lowerAscii(s) { return s.replace(/[A-Z]/g, c => String.fromCharCode(c.charCodeAt(0) + 32)); }

  // Only the first `len` characters of the outer markup are compared: the
  // start tag of a shallow copy is the same text and costs far less than
  // writing out a whole subtree. The copy is made in a document without a
  // browsing context, so no custom element constructor of the page runs.
  let inert = null;
  function outerPrefix(el, len) {
    if (!inert) inert = document.implementation.createHTMLDocument('');
    const shallow = inert.importNode(el, false).outerHTML;
    const close = '</' + el.localName + '>';
    const startTag = shallow.endsWith(close) ? shallow.length - close.length : shallow.length;
    if (len <= startTag || !shallow.endsWith(close)) return shallow.slice(0, len);
    return el.outerHTML.slice(0, len);
  }

  // The document's markup as outerHTML writes it, in pieces, so a search can
  // stop early without writing out (or shipping) the whole document. Small
  // subtrees come whole; large ones as start tag, children, end tag.
  const RAW_TEXT = new Set(['style', 'script', 'xmp', 'iframe', 'noembed', 'noframes', 'plaintext', 'noscript']);
  const WHOLE = new Set(['template', 'pre', 'textarea', 'listing']);
  // outerHTML writes these as a start tag alone, leaving out any children a
  // script gave them.
  const VOID = new Set(['area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed', 'frame', 'hr', 'img', 'input',
    'keygen', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
  function escapeText(s) {
    return s.replace(/[&<>\u00A0]/g, c => c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&nbsp;');
  }
  function* markupPieces(node) {
    if (node.nodeType === Node.TEXT_NODE || node.nodeType === Node.CDATA_SECTION_NODE) {
      const p = node.parentElement;
      yield p && p.namespaceURI === 'http://www.w3.org/1999/xhtml' && RAW_TEXT.has(p.localName)
        ? node.data : escapeText(node.data);
      return;
    }
    if (node.nodeType === Node.COMMENT_NODE) { yield '<!--' + node.data + '-->'; return; }
    if (node.nodeType === Node.PROCESSING_INSTRUCTION_NODE) { yield '<?' + node.target + ' ' + node.data + '>'; return; }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    if (!node.firstElementChild || WHOLE.has(node.localName) ||
        (node.namespaceURI === 'http://www.w3.org/1999/xhtml' && VOID.has(node.localName))) {
      yield node.outerHTML;
      return;
    }
    if (!inert) inert = document.implementation.createHTMLDocument('');
    const shallow = inert.importNode(node, false).outerHTML;
    const close = shallow.lastIndexOf('</');
    yield shallow.slice(0, close);
    for (let c = node.firstChild; c; c = c.nextSibling) yield* markupPieces(c);
    yield shallow.slice(close);
  }

  // The element finder's walk over `count` items of a collection from
  // `from`: the first element whose inner or outer markup begins with `text`
  // (already in small letters), and where the walk stopped. A missing item
  // ends the walk there.
  function findIn(c, from, count, text, inner) {
    for (let i = from; i < count; ++i) {
      const el = c[i];
      if (el === undefined || el === null) return { el: null, next: i };
      if (!(el instanceof Element)) continue;
      const markup = inner ? el.innerHTML.slice(0, text.length) : outerPrefix(el, text.length);
      if (markup.length === text.length && lowerAscii(markup) === text) return { el: el, next: i + 1 };
    }
    return { el: null, next: Math.max(from, count) };
  }
  const MORE_LINK = 'view more...';
  // An event as a user's action raises it; false when a handler cancelled it.
  function dispatch(el, type) { return el.dispatchEvent(new Event(type, { bubbles: true, cancelable: true })); }

  // How far the page has come, for a rule that waits for it to settle: the
  // changes to its document, and the fetches it has finished. Observers of
  // this world are invisible to the page's own scripts.
  let mutations = 0, fetched = 0;
  try {
    new MutationObserver(r => { mutations += r.length; })
      .observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  } catch (e) { /* no document to watch */ }
  try {
    new PerformanceObserver(list => {
      for (const e of list.getEntries()) if (/^https?:/.test(e.name)) ++fetched;
    }).observe({ type: 'resource', buffered: true });
  } catch (e) { /* no timeline */ }

  const JS_BUILTINS = new Set(['Object', 'Function', 'Array', 'Number', 'Boolean', 'String', 'Symbol',
    'Date', 'Promise', 'RegExp', 'Error', 'AggregateError', 'EvalError', 'RangeError', 'ReferenceError',
    'SyntaxError', 'TypeError', 'URIError', 'ArrayBuffer', 'SharedArrayBuffer', 'DataView', 'Map', 'Set',
    'WeakMap', 'WeakSet', 'WeakRef', 'FinalizationRegistry', 'Proxy', 'BigInt', 'Int8Array', 'Uint8Array',
    'Uint8ClampedArray', 'Int16Array', 'Uint16Array', 'Int32Array', 'Uint32Array', 'Float32Array',
    'Float64Array', 'BigInt64Array', 'BigUint64Array']);

  const ops = {
    // document
    all: d => ref(d.getElementsByTagName('*')),
    links: d => ref(d.links),
    body: d => ref(d.body),
    url: d => d.URL,
    fromPoint: (d, a) => ref(d.elementFromPoint(a[0], a[1])),
    catalogue: () => Object.getOwnPropertyNames(window).filter(n => {
      if (JS_BUILTINS.has(n) || !/^[A-Z]/.test(n)) return false;
      let f;
      try { f = window[n]; } catch (e) { return false; }
      // Legacy named constructors (Option, Image, Audio) share their
      // interface's prototype: only the interface object itself counts.
      return typeof f === 'function' && typeof f.prototype === 'object' && f.prototype !== null &&
        f.prototype.constructor === f;
    }),
    // The texts between start and end markers in the document markup: each
    // start marker, then the first end after it. Stops after a text equal
    // to `stopAt`, or after the first when asked.
    marked: (d, a) => {
      const start = a[0], end = a[1], stopAt = a[2], firstOnly = a[3];
      const texts = [];
      const root = d.body ? d.body.parentElement : null;
      if (!root || !start.length || !end.length) return { texts: texts, open: false };
      let buf = '', pos = 0, open = -1;
      // Answers true when the search is over.
      const feed = piece => {
        buf += piece;
        for (;;) {
          if (open < 0) {
            const s = buf.indexOf(start, pos);
            if (s < 0) {
              const keep = Math.max(buf.length - (start.length - 1), pos);
              buf = buf.slice(keep);
              pos = 0;
              return false;
            }
            open = s + start.length;
            pos = open;
          }
          const e = buf.indexOf(end, pos);
          if (e < 0) {
            buf = buf.slice(open);
            pos = Math.max(0, buf.length - (end.length - 1));
            open = 0;
            return false;
          }
          const t = buf.slice(open, e);
          texts.push(t);
          open = -1;
          pos = e + end.length;
          if (firstOnly || (stopAt !== null && t === stopAt)) return true;
        }
      };
      // Pieces are written out as HTML; a document of another type is
      // written out whole, as XML.
      if (d.contentType !== 'text/html') {
        feed(root.outerHTML);
        return { texts: texts, open: open >= 0 };
      }
      // Piece by piece while the answer may be near the top; past that, one
      // write-out of the whole markup is cheaper than many small ones.
      let budget = 512;
      for (const piece of markupPieces(root)) {
        if (feed(piece)) return { texts: texts, open: false };
        if (--budget === 0) break;
      }
      if (budget === 0) {
        texts.length = 0;
        buf = '';
        pos = 0;
        open = -1;
        if (feed(root.outerHTML)) return { texts: texts, open: false };
      }
      return { texts: texts, open: open >= 0 };
    },
    // The two acting rules whole, each as the finder walk of the document
    // model would run it (the count read once, a missing item ending it).
    moreLink: (d, a) => {
      const links = d.links, count = links.length;
      for (let from = 0; from < count;) {
        const r = findIn(links, from, count, MORE_LINK, true);
        if (!r.el) return 0;
        from = r.next;
        const parent = r.el.parentElement;
        const grand = parent ? parent.parentElement : null;
        if (grand && grand.innerHTML.includes(a[0])) { r.el.click(); return 1; }
      }
      return 0;
    },
    firstDropDown: d => {
      const all = d.getElementsByTagName('*');
      const el = findIn(all, 0, all.length, '<select ', false).el;
      if (!el) return 0;
      if (el instanceof HTMLSelectElement && el.selectedIndex === 0) return 2;
      if (el instanceof HTMLSelectElement) {
        el.selectedIndex = 0;
        dispatch(el, 'change');
      }
      return 1;
    },
    // collections
    length: c => c.length,
    item: (c, a) => ref(c[a[0]]),
    find: (c, a) => {
      const r = findIn(c, a[0], a[1], lowerAscii(a[2]), a[3]);
      return r.el ? { r: 1, next: r.next, e: ref(r.el) } : { r: 0, next: r.next };
    },
    // elements
    parent: e => ref(e.parentElement),
    children: e => ref(e.children),
    prop: (e, a) => { const v = e[a[0]]; return v === undefined || v === null ? null : String(v); },
    click: e => { e.click(); return true; },
    getIndex: e => e.selectedIndex,
    putIndex: (e, a) => { e.selectedIndex = a[0]; return true; },
    fire: (e, a) => {
      return !dispatch(e, a[0].startsWith('on') ? a[0].slice(2) : a[0]);
    },
    supports: (e, a) => { const f = window[a[0]]; return typeof f === 'function' && e instanceof f; },
    supportsAll: (e, a) => a[0].filter(n => { const f = window[n]; return typeof f === 'function' && e instanceof f; }),
    // document, for the scan
    progress: d => ({ m: mutations, f: fetched, v: d.visibilityState }),
    // The origin's site storage emptied once a scan is done with it; cookies
    // stay. The deletions finish after the answer.
    clearSite: () => {
      try { localStorage.clear(); } catch (e) { /* storage refused */ }
      try { sessionStorage.clear(); } catch (e) { /* storage refused */ }
      const ignore = () => {};
      try {
        if (indexedDB.databases)
          indexedDB.databases().then(dbs => dbs.forEach(db => indexedDB.deleteDatabase(db.name)), ignore);
      } catch (e) { /* no databases */ }
      try { if (self.caches) caches.keys().then(ks => ks.forEach(k => caches.delete(k)), ignore); } catch (e) { /* none */ }
      try {
        if (navigator.serviceWorker)
          navigator.serviceWorker.getRegistrations().then(rs => rs.forEach(r => r.unregister()), ignore);
      } catch (e) { /* none */ }
      return true;
    },
  };

  Object.defineProperty(window, KEY, { value: {
    doc: token,
    run: function (req) {
      let target = document;
      if (req.t) {
        if (req.t.t !== token) return { x: 1 };
        target = objs[req.t.h];
        if (target === undefined) return { x: 1 };
      }
      const op = ops[req.op];
      if (!op) return { x: 1 };
      return { v: op(target, req.a || []) };
    },
    signal: function (what) { console.debug(NONCE + ':' + what + ':' + token); },
  } });
})();
