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

  // Text as the serializer writes it outside raw-text elements.
  function escapeText(s) {
    return s.replace(/[&<>\u00A0]/g, c => c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&nbsp;');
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
  // The more-link finder's matches among the document's links, in order.
  function moreLinksOf(d) {
    const links = d.links, count = links.length, out = [];
    for (let from = 0; from < count;) {
      const r = findIn(links, from, count, MORE_LINK, true);
      if (!r.el) break;
      out.push(r.el);
      from = r.next;
    }
    return out;
  }
  // The link the more-link rule follows for `text`: the first whose
  // grandparent's markup holds it; where that grandparent holds several
  // more-links (sections side by side in one element), the first of them
  // after the text.
  function moreLinkFor(d, text) {
    const all = moreLinksOf(d);
    for (const el of all) {
      const parent = el.parentElement;
      const grand = parent ? parent.parentElement : null;
      if (!grand) continue;
      const markup = grand.innerHTML;
      const at = markup.indexOf(text);
      if (at < 0) continue;
      const group = all.filter(o => grand.contains(o));
      if (group.length <= 1) return el;
      let from = 0;
      for (const o of group) {
        const pos = markup.indexOf(o.outerHTML, from);
        if (pos < 0) break;
        if (pos >= at + text.length) return o;
        from = pos + 1;
      }
    }
    return null;
  }
  function linkOf(el) {
    for (let e = el; e; e = e.parentElement)
      if ((e instanceof HTMLAnchorElement || e instanceof HTMLAreaElement) && e.hasAttribute('href')) return e.href;
    return '';
  }
  // A marker pair as an attribute stands in markup: start `name="q`, end `q"`.
  function markedAttribute(start, end) {
    const s = /^([^\t\n\f\r "'\/>=]+)="([^"]*)$/.exec(start), e = /^([^"]*)"$/.exec(end);
    return s && e ? { name: s[1], open: s[2], close: e[1] } : null;
  }
  // An attribute value as the serializer writes it.
  const XML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\t': '&#9;', '\n': '&#10;',
    '\r': '&#13;' };
  function attributeMarkup(v, html) {
    return html ? v.replace(/[&"\u00A0]/g, c => c === '&' ? '&amp;' : c === '"' ? '&quot;' : '&nbsp;')
      : v.replace(/[&<>"\t\n\r]/g, c => XML_ESCAPES[c]);
  }
  // Calls found(text, element) for each marked text in page order until it
  // answers true: each element, then the content of its open shadow root,
  // then its children. Template content is a fragment of its own, not
  // among an element's children.
  function forEachMarked(d, start, end, found) {
    const m = markedAttribute(start, end);
    const root = d.body ? d.body.parentElement : null;
    if (!m || !root) return;
    const html = d.contentType === 'text/html', min = m.open.length + m.close.length;
    // Each attribute read makes an object of its own (a 12 MB page: 2 s of
    // 2.5): one lookup by name first tells which elements have the name.
    // It finds a name in small letters exactly; other names are looked up
    // case-folded on an HTML page, so each is compared whole.
    const lookUp = m.name === lowerAscii(m.name);
    const pending = [root];
    while (pending.length) {
      const el = pending.pop();
      if (el !== root && el.nextElementSibling) pending.push(el.nextElementSibling);
      if (el.firstElementChild) pending.push(el.firstElementChild);
      const shadow = el.shadowRoot;
      if (shadow && shadow.firstElementChild) pending.push(shadow.firstElementChild);
      if (lookUp ? el.getAttribute(m.name) === null : !el.hasAttributes()) continue;
      for (const at of el.attributes) {
        if (at.name !== m.name) continue;
        const v = attributeMarkup(at.value, html);
        if (v.length >= min && v.startsWith(m.open) && v.endsWith(m.close) &&
            found(v.slice(m.open.length, v.length - m.close.length), el)) return;
      }
    }
  }
  // A refresh the document declares (<meta http-equiv=refresh>) to another
  // http(s) address, within REFRESH_MS: a person sees where it leads. One
  // to the document itself, or later, is a page that reloads now and then.
  // Of several, the engine goes by the soonest (the later of equals).
  const REFRESH_MS = 5000;
  function declaredRefresh(d) {
    let soonest = null;
    for (const meta of d.querySelectorAll('meta[http-equiv="refresh" i][content]')) {
      const content = meta.getAttribute('content');
      const m = /^[\t\n\f\r ]*(\d*)(\.[\d.]*)?(?:[\t\n\f\r ;,]+(?:url[\t\n\f\r ]*=[\t\n\f\r ]*)?(.*))?$/is.exec(content);
      if (!m || (m[1] === '' && m[2] === undefined)) continue;
      const ms = Number(m[1] || 0) * 1000;
      if (soonest && ms > soonest.ms) continue;
      let target = (m[3] || '').trim();
      if (/^['"]/.test(target)) target = target.slice(1).split(target[0])[0];
      soonest = { ms: ms, target: target };
    }
    if (!soonest || soonest.ms > REFRESH_MS || soonest.target === '') return null;
    let url;
    try { url = new URL(soonest.target, d.baseURI); } catch (e) { return null; }
    const here = new URL(d.URL);
    url.hash = here.hash = '';
    if (!/^https?:$/.test(url.protocol) || url.href === here.href) return null;
    return { ms: soonest.ms, url: url.href };
  }
  function trimAscii(s) { return s.replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g, ''); }
  // An event as a user's action raises it; false when a handler cancelled it.
  function dispatch(el, type) { return el.dispatchEvent(new Event(type, { bubbles: true, cancelable: true })); }

  // Readiness, told by the page as console lines carrying the nonce: in
  // the top frame, "changed" when what a step reads (links, drop-downs,
  // elements with a title, the text of links and headings) starts to
  // change, and "quiet" once it has not changed for QUIET_MS (or has gone on
  // changing for BUSY_MS), and again as the document's state moves on; from
  // every frame, the requests its timeline saw finish, and a frame's own
  // load. A banner, a clock or a counter elsewhere changes nothing watched.
  // Observers and listeners of this world are invisible to page scripts.
  const QUIET_MS = 150, BUSY_MS = 2000;
  const post = what => console.debug(NONCE + ':' + what);
  if (window.top === window) {
    const WATCHED = 'a[href],area[href],select,option,[title],h1,h2,h3,h4,h5,h6';
    const watchedAt = n => n !== null && n.nodeType === Node.ELEMENT_NODE && n.closest(WATCHED) !== null;
    const holdsWatched = n => n.nodeType === Node.ELEMENT_NODE && (n.matches(WATCHED) || n.querySelector(WATCHED) !== null);
    const relevant = r => {
      if (r.type === 'attributes') return true;
      if (r.type === 'characterData') return watchedAt(r.target.parentElement);
      for (const list of [r.addedNodes, r.removedNodes])
        for (const n of list)
          if (holdsWatched(n) || (n.nodeType === Node.TEXT_NODE && watchedAt(r.target))) return true;
      return false;
    };
    // `scripted`: the burst has changes made after the parser finished.
    let burst = -1, last = 0, timer = 0, scripted = false;
    const settle = () => {
      const now = performance.now();
      if (now - last < QUIET_MS && now - burst < BUSY_MS) {
        timer = setTimeout(settle, QUIET_MS - (now - last));
        return;
      }
      timer = 0;
      burst = -1;
      post('quiet:' + document.readyState);
    };
    const changed = () => {
      last = performance.now();
      if (document.readyState !== 'loading') scripted = true;
      if (burst < 0) {
        scripted = document.readyState !== 'loading';
        burst = last;
        post('changed:');
      }
      if (!timer) timer = setTimeout(settle, QUIET_MS);
    };
    const options = { subtree: true, childList: true, characterData: true, attributes: true,
      attributeFilter: ['href', 'title', 'selected', 'value'] };
    // The parsed document is the first word the program gets of a new
    // document: the commit is inferred from it (a word sent at document
    // creation was seen to be lost). The document's own address goes with
    // it: the page's may still name the one before. Said once, as a
    // reopened document goes through its states again.
    let told = false, refreshTold = false;
    // Looked for when parsed, and once the load handlers ran for one a
    // script put in.
    const tellRefresh = () => {
      const to = refreshTold ? null : declaredRefresh(document);
      if (to) post('refresh:' + token + ':' + to.ms + ':' + to.url);
      refreshTold = refreshTold || to !== null;
    };
    // The refresh goes first: a step that acts on the parsed page must
    // know of it when it hears the page is parsed.
    const tell = () => {
      if (told || document.readyState === 'loading') return;
      told = true;
      tellRefresh();
      post('interactive:' + token + ':' + document.URL);
    };
    tell();
    document.addEventListener('readystatechange', tell);
    // Listeners run in the order they were added, ours first: two turns
    // later the page's load handlers have run, and the zero-delay timers
    // they set too, so what they fetch has been asked for.
    const handlersRan = () => setTimeout(() => setTimeout(() => {
      tellRefresh();
      post('loaded:' + token);
    }, 0), 0);
    addEventListener('load', handlersRan);
    try {
      const observer = new MutationObserver(records => {
        if (records.some(relevant)) changed();
        // A list written into an open shadow root is part of the page.
        for (const r of records)
          for (const n of r.addedNodes)
            if (n.nodeType === Node.ELEMENT_NODE && n.shadowRoot) observer.observe(n.shadowRoot, options);
      });
      // While the parser runs, an observer of the whole tree would make a
      // record of every node it inserts (seen: 4 s more on a 12 MB page).
      // The parser inserts at the document's end, so the last node there
      // and its length tell whether it is still at work, in a few steps.
      let end = null, endLength = -1;
      const sample = () => {
        if (document.readyState !== 'loading') return;
        let n = document.documentElement;
        while (n && n.lastChild) n = n.lastChild;
        const length = n && n.nodeType !== Node.ELEMENT_NODE ? n.length : -1;
        if (n !== end || length !== endLength) {
          end = n;
          endLength = length;
          changed();
        }
        setTimeout(sample, QUIET_MS / 3);
      };
      const watch = () => {
        if (document.readyState === 'loading') sample();
        else observer.observe(document, options);
      };
      watch();
      // The parser's own insertions are over once it is done.
      document.addEventListener('readystatechange', () => {
        if (document.readyState === 'interactive') watch();
        if (burst >= 0 && scripted) return;
        clearTimeout(timer);
        timer = 0;
        burst = -1;
        post('quiet:' + document.readyState);
      });
    } catch (e) { /* no document to watch */ }
    // A document that this watch missed at its creation (seen: a page made
    // after a renderer of the profile was killed) runs it first when asked
    // something after its load: what it would have said by then is said
    // now, or it is never ready.
    if (document.readyState === 'complete' && /^(https?|file):$/.test(location.protocol)) {
      post('quiet:complete');
      handlersRan();
    }
  } else {
    try { addEventListener('load', () => post('frame:' + JSON.stringify(location.href))); } catch (e) { /* none */ }
  }
  try {
    new PerformanceObserver(list => {
      const urls = list.getEntries().map(e => e.name).filter(u => /^https?:/.test(u));
      if (urls.length) post('done:' + JSON.stringify(urls));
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
    // The marked texts of the page (ReadMarkedTexts in DocQueries.h): stops
    // after a text equal to `stopAt`, or after the first when asked.
    marked: (d, a) => {
      const stopAt = a[2], firstOnly = a[3], texts = [];
      forEachMarked(d, a[0], a[1], t => {
        texts.push(t);
        return firstOnly || (stopAt !== null && t === stopAt);
      });
      return texts;
    },
    // The two acting rules whole, each as the finder walk of the document
    // model would run it (the count read once, a missing item ending it).
    moreLink: (d, a) => {
      const el = moreLinkFor(d, a[0]);
      if (!el) return 0;
      el.click();
      return 1;
    },
    // The text of each section with a more-link, as the more-link rule
    // finds it in the markup: the last heading before the link (after the
    // section's previous more-link), kept only when it leads to that link.
    sections: d => {
      const all = moreLinksOf(d), out = [];
      for (let k = 0; k < all.length; ++k) {
        const el = all[k];
        const parent = el.parentElement;
        const grand = parent ? parent.parentElement : null;
        if (!grand) continue;
        let prev = null;
        for (let i = k - 1; i >= 0 && !prev; --i) if (grand.contains(all[i])) prev = all[i];
        let heading = null, started = !prev;
        const walk = document.createTreeWalker(grand, NodeFilter.SHOW_ELEMENT);
        for (let n = walk.nextNode(); n && n !== el; n = walk.nextNode()) {
          if (n === prev) started = true;
          else if (started && /^h[1-6]$/.test(n.localName) && n.namespaceURI === 'http://www.w3.org/1999/xhtml')
            heading = n;
        }
        if (!heading) continue;
        const text = escapeText(trimAscii(heading.textContent));
        if (text && moreLinkFor(d, text) === el) out.push(text);
      }
      return out;
    },
    // Each marked text with the address of its element's link or of its
    // nearest enclosing one ('' without); stops once every text of a[2] has
    // one.
    markedLinks: (d, a) => {
      const wanted = new Set(a[2]), out = [];
      if (!wanted.size) return out;
      forEachMarked(d, a[0], a[1], (t, el) => {
        out.push([t, linkOf(el)]);
        wanted.delete(t);
        return !wanted.size;
      });
      return out;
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
    // { v: answer }; { x: 1 } when the object named is gone (its document
    // was replaced); { e: why } when the op threw.
    run: function (req) {
      let target = document;
      if (req.t) {
        if (req.t.t !== token) return { x: 1 };
        target = objs[req.t.h];
        if (target === undefined) return { x: 1 };
      }
      const op = ops[req.op];
      if (!op) return { e: 'no operation ' + req.op };
      try {
        return { v: op(target, req.a || []) };
      } catch (err) {
        let why = 'an exception';
        try { why = String(err); } catch (e) { /* not printable */ }
        return { e: why };
      }
    },
  } });
})();
