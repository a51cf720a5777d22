// The settings page only draws what the host sends and reports what the user does; every
// decision is made by the host. Frames arrive on an event stream read by script; events go back
// as JSON. The access token comes in the address's fragment (never sent, never a cookie) and is
// kept in this tab's session storage (so a reload keeps working). It never leaves the page:
// whatever answers on the port must first prove that it holds it, and the page then sends a key
// that opens only that run of the host, in a header with every request; images and downloads
// are fetched by script for the same reason. The page speaks the language the browser prefers
// (Chinese, or English for any other): the host chooses at load and sends the page's own texts
// in it, and the page asks for its frames in the same language however the browser's settings
// change later.
'use strict';

(() => {
  const appRoot = document.getElementById('app');
  const modalRoot = document.getElementById('modals');
  const TOKEN_KEY = 'vantrell.token';
  // A stream silent for longer than this (the host sends a comment every 10 s) is taken as lost.
  const STREAM_SILENCE_MS = 25000;
  const RECONNECT_MS = [500, 1000, 2000, 3000];
  let lastOpened = null;
  let lastWidth = 0;
  let frame = null;
  let frameVersion = 0;
  let online = false;
  let topModalKey = null;
  // Alerts whose action the user has chosen: their buttons stay disabled until they go.
  const chosenAlerts = new Set();

  // MARK: - The page's language

  let language = document.documentElement.lang;
  let texts = {};
  // A text of the page, by its Chinese; `fill` puts names into one with %s.
  const t = (text) => texts[text] || text;
  const fill = (format, ...parts) => format.replace(/%s/g, () => parts.shift());

  async function loadTexts() {
    try {
      const res = await fetch('/texts', { cache: 'no-store' });
      if (res.ok) {
        const answer = await res.json();
        if (typeof answer.lang === 'string' && answer.texts && typeof answer.texts === 'object') {
          language = answer.lang;
          texts = answer.texts;
        }
      }
    } catch {
      // The page's own Chinese texts stay.
    }
    document.documentElement.lang = language;
    document.title = t('设置');
    const loading = appRoot.querySelector('.loading');
    if (loading) loading.textContent = t('正在连接…');
  }

  function takeToken() {
    const m = /^#token=([0-9a-f]{64})$/.exec(location.hash);
    if (m) {
      sessionStorage.setItem(TOKEN_KEY, m[1]);
      history.replaceState(null, '', location.pathname + location.search);
    }
    return sessionStorage.getItem(TOKEN_KEY);
  }
  const token = takeToken();
  // The key of the host run that proved itself; null while none has (nothing is sent then).
  let sessionKey = null;

  function authorized(init) {
    const out = Object.assign({ cache: 'no-store' }, init || {});
    out.headers = Object.assign({}, out.headers, { Authorization: 'Bearer ' + sessionKey });
    return out;
  }

  // MARK: - The host proves itself (host_proof.h)

  const encoder = new TextEncoder();
  const HEX64 = /^[0-9a-f]{64}$/;
  const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

  async function hmacHex(message) {
    const key = await crypto.subtle.importKey('raw', encoder.encode(token), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
    return hex(new Uint8Array(await crypto.subtle.sign('HMAC', key, encoder.encode(message))));
  }

  // Asks whatever listens on the page's port to prove that it holds the token, for this port.
  // `key`: the host's session key; `unproven`: something answered without the proof (another
  // program on the port, or a host started afresh with a new token); neither: nothing answered.
  async function greetHost() {
    const nonce = hex(crypto.getRandomValues(new Uint8Array(32)));
    let res;
    try {
      res = await fetch('/hello?nonce=' + nonce, { cache: 'no-store' });
    } catch {
      return {};
    }
    let answer = null;
    try {
      if (res.ok) answer = await res.json();
    } catch {
      answer = null;
    }
    const port = location.port || '80';
    if (!answer || !HEX64.test(answer.run) || typeof answer.proof !== 'string' ||
        answer.proof !== await hmacHex(`vantrell-settings host ${port} ${answer.run} ${nonce}`)) {
      return { unproven: true };
    }
    return { key: await hmacHex(`vantrell-settings session ${answer.run}`) };
  }

  // MARK: - Talking to the host

  // Events leave one at a time, in order: requests sent side by side can reach the host out of
  // order, and a tap on a button must never overtake the typing before it. The host answers once
  // the event has run, with the number of the frame that shows its outcome. When it failed, or
  // no newer frame is coming, the page draws the host's last frame again: a switch flipped here
  // goes back to what the host holds.
  let outbox = Promise.resolve();
  function post(url, init, quiet) {
    outbox = outbox.then(async () => {
      let ok = false;
      let shown = null;
      try {
        if (online) {
          const res = await fetch(url, authorized(init));
          ok = res.ok;
          if (res.headers.get('Content-Type') === 'application/json') shown = (await res.json()).frame;
        }
      } catch {
        ok = false;
      }
      if (!ok && !quiet) showFailure();
      if (frame && (!ok || shown === null || shown <= frameVersion)) draw(frame);
    });
  }

  // The host may move the keyboard into a field (the search bar when search starts), but never
  // out of the field the user is typing in: a frame drawn before the user's latest focus change
  // would otherwise pull the caret back, and the next keystrokes would land in the wrong field.
  function takeFocus(el, wanted) {
    if (!wanted || document.activeElement === el) return;
    const typing = document.activeElement && document.activeElement.matches('input, textarea');
    if (!typing) el.focus();
  }

  // What the user does; the failure of a `quiet` event (typing, focus, layout) shows no message.
  function send(event, quiet) {
    post('/event', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(event) }, quiet);
  }

  function reportWidth() {
    const width = Math.round(appRoot.getBoundingClientRect().width) || window.innerWidth;
    if (width !== lastWidth) {
      lastWidth = width;
      // The table's width: its sections are inset inside it, as on the phone.
      send({ type: 'viewport', width }, true);
    }
  }

  function showFailure() {
    let toast = document.querySelector('.toast');
    if (!toast) {
      toast = document.createElement('div');
      toast.className = 'toast';
      toast.setAttribute('role', 'alert');
      document.body.appendChild(toast);
    }
    toast.textContent = t('操作失败');
    clearTimeout(toast.__timer);
    toast.__timer = setTimeout(() => toast.remove(), 4000);
  }

  // Images come as blobs fetched with the token: a host address maps to a blob address once
  // loaded ('' while loading or when it failed).
  const imageUrls = new Map();
  function imageSrc(src) {
    const known = imageUrls.get(src);
    if (known !== undefined) return known || null;
    if (!sessionKey) return null;
    imageUrls.set(src, '');
    fetch(src, authorized())
      .then((res) => (res.ok ? res.blob() : null))
      .then((blob) => {
        if (!blob) return;
        imageUrls.set(src, URL.createObjectURL(blob));
        if (frame) draw(frame);
      })
      .catch(() => {});
    return null;
  }

  // A download is fetched with the token and handed to the browser as a blob.
  async function download(href, name) {
    try {
      if (!sessionKey) throw new Error('the host is away');
      const res = await fetch(href, authorized());
      if (!res.ok) throw new Error('HTTP ' + res.status);
      const url = URL.createObjectURL(await res.blob());
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    } catch {
      showFailure();
    }
  }

  // MARK: - A small keyed DOM patcher: the same key keeps the same element between frames, so
  // focus, scroll positions and typed text survive updates.

  function h(tag, props, children) {
    return { tag, props: props || {}, children: children || [] };
  }

  function create(node) {
    if (typeof node === 'string') return document.createTextNode(node);
    const el = node.props.svg ? document.createElementNS('http://www.w3.org/2000/svg', node.tag) : document.createElement(node.tag);
    el.__on = {};
    update(el, node);
    return el;
  }

  function update(el, node) {
    const p = node.props;
    if (!p.svg) {
      const cls = p.cls || '';
      if (el.className !== cls) el.className = cls;
    } else if (p.cls) {
      el.setAttribute('class', p.cls);
    }
    const css = p.style || '';
    if ((el.__css || '') !== css) {
      el.style.cssText = css;
      el.__css = css;
    }
    const attrs = p.attrs || {};
    const old = el.__attrs || {};
    for (const k of Object.keys(old)) if (!(k in attrs)) el.removeAttribute(k);
    for (const [k, v] of Object.entries(attrs)) {
      if (v === null || v === undefined || v === false) el.removeAttribute(k);
      else if (old[k] !== v) el.setAttribute(k, v === true ? '' : String(v));
    }
    el.__attrs = attrs;
    if ('value' in p && el.value !== p.value && document.activeElement !== el) el.value = p.value;
    if ('checked' in p && el.checked !== p.checked) el.checked = p.checked;
    if ('disabled' in p && el.disabled !== p.disabled) el.disabled = p.disabled;
    const on = p.on || {};
    for (const name of Object.keys(on)) {
      if (!el.__on[name]) el.addEventListener(name, (e) => el.__on[name] && el.__on[name](e));
    }
    for (const name of Object.keys(el.__on)) if (!(name in on)) el.__on[name] = null;
    Object.assign(el.__on, on);
    if ('text' in p) {
      if (el.textContent !== p.text) el.textContent = p.text;
    } else {
      patch(el, node.children);
    }
    if (p.after) p.after(el);
  }

  function keyOf(node, index) {
    if (typeof node === 'string') return '#t' + index;
    return node.props.key !== undefined ? node.tag + ':' + node.props.key : node.tag + '#' + index;
  }

  function patch(parent, nodes) {
    const old = parent.__keyed || new Map();
    const next = new Map();
    const elements = [];
    nodes.filter((n) => n !== null && n !== undefined && n !== false).forEach((node, i) => {
      const key = keyOf(node, i);
      let el = old.get(key);
      if (el && typeof node === 'string') {
        if (el.nodeValue !== node) el.nodeValue = node;
      } else if (el) {
        update(el, node);
      } else {
        el = create(node);
      }
      next.set(key, el);
      elements.push(el);
    });
    for (const [key, el] of old) if (!next.has(key)) el.remove();
    elements.forEach((el, i) => {
      if (parent.childNodes[i] !== el) parent.insertBefore(el, parent.childNodes[i] || null);
    });
    parent.__keyed = next;
  }

  // MARK: - Drawing values

  function px(v) {
    return (Math.max(0, Number(v) || 0)).toFixed(2) + 'px';
  }

  function fontCss(f) {
    if (!f) return '';
    return `font-size:${f.size}px;font-weight:${f.weight};` + (f.mono ? 'font-family:var(--mono);' : '');
  }

  function alignCss(a) {
    return ['left', 'center', 'right', 'justify', 'start'][a] || 'start';
  }

  function labelCss(l) {
    let css = fontCss(l.font) + `color:${l.color};text-align:${alignCss(l.align)};`;
    if (l.lines > 1) css += `display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:${l.lines};white-space:pre-line;`;
    else if (l.lines === 0) css += 'white-space:pre-line;';
    return css;
  }

  function cornerCss(layer) {
    const r = layer.radius || 0;
    const m = layer.mask;
    const c = (bit) => ((m & bit) ? r : 0) + 'px';
    let css = `border-radius:${c(1)} ${c(2)} ${c(8)} ${c(4)};`;
    if (layer.border > 0) css += `border:${layer.border}px solid ${layer.borderColor};`;
    return css;
  }

  function svgIcon(kind) {
    if (kind === 'search') {
      return h('svg', { svg: true, attrs: { viewBox: '0 0 24 24', 'aria-hidden': 'true' } }, [
        h('circle', { svg: true, attrs: { cx: 10.5, cy: 10.5, r: 6.5 } }),
        h('line', { svg: true, attrs: { x1: 15.5, y1: 15.5, x2: 21, y2: 21 } }),
      ]);
    }
    return null;
  }

  // MARK: - Views

  function insetCss(insets) {
    const parts = [];
    if ('leading' in insets) parts.push(`left:${insets.leading}px`);
    if ('trailing' in insets) parts.push(`right:${-insets.trailing}px`);
    if ('top' in insets) parts.push(`top:${insets.top}px`);
    if ('bottom' in insets) parts.push(`bottom:${-insets.bottom}px`);
    if ('width' in insets) parts.push(`width:${insets.width}px`);
    if ('height' in insets) parts.push(`height:${insets.height}px`);
    return parts.join(';') + (parts.length ? ';' : '');
  }

  // `inFlow`: placed by its parent, constraints ignored. `opts.fill`: fills its parent (a
  // section header). `opts.flowChildren`: children pinned on all four sides stay in the flow with
  // their insets as margins, so the parent grows with them (a wrapping section footer).
  function view(v, inFlow, opts) {
    if (!v) return null;
    if (v.type === 'table') return table(v);
    opts = opts || {};
    const ins = v.insets || {};
    const allSides = ['leading', 'trailing', 'top', 'bottom'].every((k) => k in ins);
    const asMargins = opts.asMargins && allSides;
    const pinned = Object.keys(ins).length > 0 && !inFlow && !asMargins;
    let cls = 'v v-' + v.type + (pinned ? ' pinned' : '') + (v.hidden ? ' hidden' : '');
    let style = (pinned ? insetCss(ins) : '') + (opts.fill ? 'position:absolute;inset:0;' : '') +
      (asMargins ? `margin:${ins.top}px ${-ins.trailing}px ${-ins.bottom}px ${ins.leading}px;` : '') +
      (v.alpha < 1 ? `opacity:${v.alpha};` : '') + (v.radius ? `border-radius:${v.radius}px;overflow:hidden;` : '') +
      (v.bg ? `background:${v.bg};` : '');
    const on = {};
    let tapAttrs = {};
    if (v.tap) {
      on.click = (e) => {
        if (!e.target.closest('input,button,a,.switch')) send({ type: 'tapView', id: v.id });
      };
      on.keydown = (e) => activateOnKey(e, () => send({ type: 'tapView', id: v.id }));
      tapAttrs = { tabindex: '0', role: 'button' };
    }
    const key = v.id;
    const kids = (v.children || []).map((c) => view(c, false, { asMargins: opts.flowChildren }));
    switch (v.type) {
      case 'label':
        cls += ' label' + (v.label.lines === 1 ? ' lines-1' : '');
        return h('div', { key, cls, style: style + labelCss(v.label), text: v.label.text, on, attrs: tapAttrs });
      case 'switch':
        return switchControl(v, key);
      case 'button':
        return h('button', {
          key, cls: cls + ' btn', style: style + fontCss(v.font) + `color:${v.color};`, text: v.title,
          disabled: !v.enabled, on: { click: (e) => { e.stopPropagation(); send({ type: 'button', id: v.id }); } },
        });
      case 'textField':
        return textField(v, key, cls, style);
      case 'textView':
        return textView(v, key, cls, style);
      case 'image':
        return v.image ? h('img', { key, cls, style: style + `width:${v.image.w}px;height:${v.image.h}px;`, attrs: { src: imageSrc(v.image.src), alt: '' } }) : null;
      default:
        return h('div', { key, cls, style, on, attrs: tapAttrs }, kids);
    }
  }

  function switchControl(v, key) {
    return h('label', { key, cls: 'switch' + (v.on ? ' on' : '') + (v.enabled ? '' : ' disabled'), attrs: { 'data-switch': v.id } }, [
      h('input', {
        attrs: { type: 'checkbox', role: 'switch', 'aria-checked': v.on ? 'true' : 'false' },
        checked: v.on, disabled: !v.enabled,
        on: {
          click: (e) => e.stopPropagation(),
          // Space toggles a checkbox by itself; Enter does too, as on a switch.
          keydown: (e) => { if (e.key === 'Enter') { e.preventDefault(); e.target.click(); } },
          change: (e) => send({ type: 'toggle', id: v.id, on: e.target.checked }),
        },
      }),
      h('span', { cls: 'track', style: v.on ? `background:${v.tint};` : '' }),
      h('span', { cls: 'knob' }),
    ]);
  }

  const inputModes = { 2: 'text', 4: 'numeric', 5: 'tel', 8: 'decimal', 3: 'url' };

  function textField(v, key, cls, style) {
    const right = v.right ? h('span', { cls: 'rv rm-' + v.rightMode }, [view(v.right, true)]) : null;
    return h('div', { key, cls: cls + ' tf', style }, [
      h('input', {
        key: 'in',
        attrs: {
          type: v.secure ? 'password' : 'text', placeholder: v.placeholder, inputmode: inputModes[v.keyboard] || null,
          autocomplete: 'off', autocapitalize: 'off', spellcheck: 'false', 'data-field': v.id,
        },
        style: fontCss(v.font) + `color:${v.color};text-align:${alignCss(v.align)};`,
        value: v.text, disabled: !v.enabled,
        on: {
          input: (e) => send({ type: 'text', id: v.id, text: e.target.value }, true),
          focus: () => send({ type: 'focus', id: v.id }, true),
          blur: () => send({ type: 'blur', id: v.id }, true),
          click: (e) => e.stopPropagation(),
        },
        after: (el) => takeFocus(el, v.focus),
      }),
      h('button', {
        key: 'clear', cls: 'clear cm-' + v.clearMode, text: '✕', attrs: { type: 'button', 'aria-label': t('清除') },
        on: { mousedown: (e) => e.preventDefault(), click: (e) => { e.stopPropagation(); send({ type: 'text', id: v.id, text: '' }, true); } },
      }),
      right,
    ]);
  }

  function textView(v, key, cls, style) {
    const t = v.textView;
    const spans = t.segments.map((s, i) => h('span', { key: i, style: (s.c ? `color:${s.c};` : '') + fontCss(s.f), text: s.t }));
    return h('pre', {
      key, cls: cls + ' textview', style: style + fontCss(t.font) + `color:${t.color};`,
      after: (el) => {
        if (el.__scrolls !== t.scrollRequests) {
          el.__scrolls = t.scrollRequests;
          el.scrollTop = t.scrollToEnd ? el.scrollHeight : el.scrollHeight * t.scrollFraction;
        }
      },
    }, spans);
  }

  // MARK: - Tables

  function table(t) {
    const sections = t.sections.map((s, si) => {
      const header = sectionEdge(s.header, 'header', t.style);
      const footer = sectionEdge(s.footer, 'footer', t.style);
      const rows = s.rows.map((c, ri) => cell(c, si, ri));
      return h('section', { key: si, cls: 'section' }, [header, h('div', { key: 'body', cls: 'section-body' }, rows), footer]);
    });
    return h('div', { key: t.id, cls: 'table' + (t.style === 0 ? ' plain' : ''), style: t.bg ? `background:${t.bg};` : '',
      attrs: { 'data-table': t.id } }, sections);
  }

  function sectionEdge(edge, kind, style) {
    const fallback = kind === 'header' ? (style === 0 ? 0 : 18) : (style === 0 ? 0 : 16);
    const height = edge.height === null ? null : edge.height;
    let content = null;
    if (edge.view) content = view(edge.view, true, kind === 'header' ? { fill: true } : { flowChildren: true });
    else if (edge.title) content = h('div', { cls: 'default-title', text: edge.title });
    const css = kind === 'header'
      ? `height:${px(height === null ? (edge.title ? 38 : fallback) : height)};`
      : `min-height:${px(height === null ? fallback : height)};`;
    return h('div', { key: kind, cls: 'section-' + kind, style: css }, [content]);
  }

  function cell(c, section, row) {
    const labels = [h('div', { key: 't', cls: 'text' + (c.text.lines === 1 ? ' lines-1' : ''), style: labelCss(c.text), text: c.text.text })];
    if (c.detail && c.detail.text) {
      labels.push(h('div', { key: 'd', cls: 'detail' + (c.detail.lines === 1 ? ' lines-1' : ''), style: labelCss(c.detail), text: c.detail.text }));
    }
    const parts = [];
    if (c.image) {
      parts.push(h('img', { key: 'img', cls: 'icon', attrs: { src: imageSrc(c.image.src), alt: '' },
        style: `width:${c.image.w}px;height:${c.image.h}px;` + (c.imageRadius ? `border-radius:${c.imageRadius}px;` : '') }));
    }
    parts.push(h('div', { key: 'labels', cls: 'labels' }, labels));
    if (c.content && c.content.length) parts.push(h('div', { key: 'content', cls: 'content-view' }, c.content.map((v) => view(v))));
    if (c.accessoryView) parts.push(h('div', { key: 'acc', cls: 'accessory-view' }, [view(c.accessoryView, true)]));
    else if (c.accessory === 1 || c.accessory === 2) parts.push(h('span', { key: 'acc', cls: 'accessory', text: '›' }));
    else if (c.accessory === 3) parts.push(h('span', { key: 'acc', cls: 'accessory check', text: '✓' }));
    const cls = 'cell style-' + c.style + (c.image ? ' has-image' : '') + (c.selection === 0 ? ' no-highlight' : '') +
      (c.selected ? ' selected' : '');
    return h('div', {
      key: c.id, cls, style: `min-height:${px(c.h)};` + cornerCss(c.layer) + (c.bg ? `background:${c.bg};` : ''),
      attrs: { 'data-row': `${section}.${row}`, 'data-style': c.style, role: 'button', tabindex: '0' },
      on: {
        // The tap names the cell the user saw; the host acts only while it still shows that row.
        click: (e) => {
          if (e.target.closest('input,button,.switch,a')) return;
          send({ type: 'tapRow', id: c.id });
        },
        keydown: (e) => { if (e.target === e.currentTarget) activateOnKey(e, () => send({ type: 'tapRow', id: c.id })); },
      },
    }, parts);
  }

  // MARK: - Navigation bar and search

  function barButton(item, right) {
    if (!item) return null;
    const system = item.system;
    let children;
    if (system === 12) children = [svgIcon('search')];
    else children = [t({ 0: '完成', 1: '取消', 2: '编辑', 3: '保存', 4: '+' }[system] || '') || item.title];
    return h('button', {
      key: item.id, cls: 'barbutton' + (item.style === 2 || system === 0 || system === 3 ? ' done' : ''),
      attrs: { 'aria-label': system === 12 ? t('搜索') : null, 'data-bar': right ? 'right' : 'left' },
      disabled: !item.enabled, on: { click: () => send({ type: 'barButton', id: item.id }) },
    }, children);
  }

  function navigationBar(nav) {
    if (!nav) return [];
    const left = nav.back !== null
      ? h('button', { key: 'back', cls: 'barbutton', on: { click: () => send({ type: 'back', id: nav.id }) } },
        [h('span', { cls: 'chevron', text: '‹' }), nav.back])
      : barButton(nav.left, false);
    const bar = h('header', { key: 'nav' + nav.id, cls: 'navbar' + (nav.hidden ? ' hidden' : '') }, [
      h('div', { key: 'l', cls: 'side left' }, [left]),
      h('div', { key: 't', cls: 'title', text: nav.title }),
      h('div', { key: 'r', cls: 'side right' }, [barButton(nav.right, true)]),
    ]);
    const out = [bar];
    if (nav.search) out.push(searchBar(nav.search));
    return out;
  }

  function searchBar(s) {
    return h('div', { key: 'search' + s.id, cls: 'searchbar' }, [
      h('label', { key: 'f', cls: 'field' }, [
        svgIcon('search'),
        h('input', {
          key: 'q',
          attrs: { type: 'search', placeholder: s.placeholder, autocomplete: 'off', spellcheck: 'false', 'aria-label': s.placeholder },
          value: s.text,
          on: {
            input: (e) => send({ type: 'searchText', id: s.id, text: e.target.value }, true),
            focus: () => { if (!s.active) send({ type: 'searchFocus', id: s.id }, true); },
            keydown: (e) => {
              if (e.key !== 'Escape') return;
              e.preventDefault();
              send({ type: 'searchCancel', id: s.id });
            },
          },
          after: (el) => takeFocus(el, s.focus),
        }),
      ]),
      s.active ? h('button', { key: 'c', cls: 'cancel', text: t('取消'), on: { click: () => send({ type: 'searchCancel', id: s.id }) } }) : null,
    ]);
  }

  function content(c) {
    return h('main', { key: 'content' }, [view(c)]);
  }

  // MARK: - Presented screens

  function modal(m) {
    switch (m.kind) {
      case 'alert':
        return m.sheet ? actionSheet(m) : alertBox(m);
      case 'nav':
        return h('div', { key: m.id, cls: 'backdrop form' }, [
          h('div', { cls: 'form-card', attrs: { role: 'dialog' } }, [...navigationBar(m.nav), content(m.content)]),
        ]);
      case 'page':
        return h('div', { key: m.id, cls: 'backdrop form' }, [
          h('div', { cls: 'form-card', attrs: { role: 'dialog' } }, [content(m.content)]),
        ]);
      case 'picker':
        return picker(m);
      case 'share':
        return share(m);
      default:
        return null;
    }
  }

  // An alert's action is sent once: its buttons are disabled from the first choice on.
  function chooseAction(m, index) {
    if (chosenAlerts.has(m.id)) return;
    chosenAlerts.add(m.id);
    if (frame) draw(frame);
    send({ type: 'alertAction', id: m.id, index });
  }

  function actionButton(m, a, i) {
    return h('button', {
      key: i, cls: 'action' + (a.style === 1 ? ' cancel' : '') + (a.style === 2 ? ' destructive' : ''),
      text: a.title, disabled: !a.enabled || chosenAlerts.has(m.id), on: { click: () => chooseAction(m, i) },
    });
  }

  function actionSheet(m) {
    const main = [];
    if (m.title || m.message) {
      main.push(h('div', { key: 'head', cls: 'action-head' }, [
        m.title ? h('div', { cls: 't', text: m.title }) : null,
        m.message ? h('div', { cls: 'm', text: m.message }) : null,
      ]));
    }
    const cancels = [];
    m.actions.forEach((a, i) => (a.style === 1 ? cancels : main).push(actionButton(m, a, i)));
    return h('div', {
      key: m.id, cls: 'backdrop sheet',
      on: { click: (e) => {
        // A tap outside the sheet is its cancel action.
        const cancel = m.actions.findIndex((a) => a.style === 1);
        if (e.target === e.currentTarget && cancel >= 0) chooseAction(m, cancel);
      } },
    }, [h('div', { cls: 'action-sheet', attrs: { role: 'dialog', 'aria-label': m.title || '' } }, [
      h('div', { key: 'main', cls: 'action-group' }, main),
      cancels.length ? h('div', { key: 'cancel', cls: 'action-group' }, cancels) : null,
    ])]);
  }

  function alertBox(m) {
    const stacked = m.actions.length > 2;
    return h('div', { key: m.id, cls: 'backdrop alert' }, [
      h('div', { cls: 'alert-box', attrs: { role: 'alertdialog', 'aria-label': m.title || '' } }, [
        h('div', { key: 'head', cls: 'head' }, [
          m.title ? h('div', { cls: 't', text: m.title }) : null,
          m.message ? h('div', { cls: 'm', text: m.message }) : null,
        ]),
        m.fields.length ? h('div', { key: 'fields', cls: 'fields' }, m.fields.map((f) => view(f, true))) : null,
        h('div', { key: 'buttons', cls: 'buttons' + (stacked ? ' stacked' : '') }, m.actions.map((a, i) => actionButton(m, a, i))),
      ]),
    ]);
  }

  function picker(m) {
    return h('div', { key: m.id, cls: 'backdrop alert' }, [
      h('div', { cls: 'dialog', attrs: { role: 'dialog' } }, [
        h('h2', { text: t('选择文件') }),
        h('div', { cls: 'row' }, [h('input', {
          key: 'file', attrs: { type: 'file', 'data-picker': m.id },
          on: { change: (e) => upload(m, e.target.files[0], e.target) },
        })]),
        h('div', { cls: 'foot' }, [h('button', { cls: 'barbutton', text: t('取消'), on: { click: () => send({ type: 'pickerCancel', id: m.id }) } })]),
      ]),
    ]);
  }

  function upload(m, file, input) {
    if (!file) return;
    // A file over the limit goes as its first limit + 1 bytes: the pane then refuses it as too
    // large with its own message, and the rest is never sent.
    const body = file.size > m.maxBytes ? file.slice(0, m.maxBytes + 1) : file;
    post(`/upload?picker=${encodeURIComponent(m.id)}&name=${encodeURIComponent(file.name)}`, {
      method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body,
    }, false);
  }

  function share(m) {
    return h('div', { key: m.id, cls: 'backdrop alert' }, [
      h('div', { cls: 'dialog', attrs: { role: 'dialog' } }, [
        h('h2', { text: t('共享') }),
        ...m.items.map((item, i) => h('div', { key: i, cls: 'row' }, [
          item.href ? h('a', {
            attrs: { href: item.href, download: item.name }, text: fill(t('下载 %s'), item.name),
            on: { click: (e) => { e.preventDefault(); download(item.href, item.name); } },
          }) : h('span', { text: item.name }),
        ])),
        h('div', { cls: 'foot' }, [h('button', { cls: 'barbutton', text: t('完成'), on: { click: () => send({ type: 'shareDone', id: m.id }) } })]),
      ]),
    ]);
  }

  // MARK: - Links the host opened

  function openLinks(opened) {
    const newest = opened.length ? opened[opened.length - 1].seq : 0;
    if (lastOpened === null) {
      lastOpened = newest;
      return;
    }
    for (const o of opened) {
      if (o.seq <= lastOpened) continue;
      const tab = window.open(o.url, '_blank', 'noopener');
      if (!tab) showLinkBar(o.url);
    }
    lastOpened = Math.max(lastOpened, newest);
  }

  // A blocked pop-up becomes a link the user can follow.
  function showLinkBar(url) {
    let bar = document.querySelector('.linkbar');
    if (!bar) {
      bar = document.createElement('div');
      bar.className = 'linkbar';
      document.body.appendChild(bar);
    }
    bar.textContent = '';
    const a = document.createElement('a');
    a.href = url;
    a.target = '_blank';
    a.rel = 'noopener';
    a.textContent = fill(t('打开链接：%s'), url);
    a.addEventListener('click', () => bar.remove());
    bar.appendChild(a);
  }

  // MARK: - Keyboard

  // Enter and Space act as a tap on a row or a tappable view.
  function activateOnKey(e, act) {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    act();
  }

  // A form sheet's cancel: its left bar button, the system's Cancel or one titled so.
  function isCancel(item) {
    return Boolean(item) && (item.system === 1 || item.title === t('取消'));
  }

  // Escape does what the top sheet's or alert's cancel would.
  function cancelTopModal() {
    const m = frame && frame.modals[frame.modals.length - 1];
    if (!m) return false;
    if (m.kind === 'alert') {
      const cancel = m.actions.findIndex((a) => a.style === 1);
      if (cancel < 0) return false;
      chooseAction(m, cancel);
    } else if (m.kind === 'picker') {
      send({ type: 'pickerCancel', id: m.id });
    } else if (m.kind === 'share') {
      send({ type: 'shareDone', id: m.id });
    } else if (m.kind === 'nav' && m.nav && m.nav.back === null && isCancel(m.nav.left)) {
      send({ type: 'barButton', id: m.nav.left.id });
    } else {
      return false;
    }
    return true;
  }

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !e.defaultPrevented && online && cancelTopModal()) e.preventDefault();
  });

  // MARK: - Frames

  function draw(next) {
    frame = next;
    const screen = frame.screen;
    if (!appRoot.__keyed) appRoot.textContent = '';
    for (const id of chosenAlerts) if (!frame.modals.some((m) => m.id === id)) chosenAlerts.delete(id);
    patch(appRoot, [...navigationBar(screen.nav), content(screen.content)]);
    patch(modalRoot, frame.modals.map(modal));
    document.body.style.overflow = frame.modals.length ? 'hidden' : '';
    // What lies under a sheet cannot be reached; nothing can while the host is away.
    appRoot.inert = !online || frame.modals.length > 0;
    modalRoot.inert = !online;
    focusNewModal();
    openLinks(frame.opened || []);
    document.body.dataset.ready = '1';
  }

  // The keyboard moves into a sheet or alert when it appears.
  function focusNewModal() {
    const top = modalRoot.lastElementChild;
    const key = frame.modals.length ? frame.modals[frame.modals.length - 1].id : null;
    if (key === topModalKey) return;
    topModalKey = key;
    if (!top || top.contains(document.activeElement)) return;
    const first = top.querySelector('button:not([disabled]), input:not([disabled]), a[href], [tabindex="0"]');
    if (first) first.focus();
  }

  // Offline, the banner says why: the connection was lost, or what answers on the port cannot
  // show that it is the host. A page that has never reached a host says nothing more than its
  // loading note while nothing answers.
  function setOnline(value, unproven) {
    const changed = online !== value;
    online = value;
    if (changed) {
      document.body.classList.toggle('offline', !online);
      appRoot.inert = !online || Boolean(frame && frame.modals.length);
      modalRoot.inert = !online;
    }
    let banner = document.querySelector('.offline-banner');
    let note = null;
    if (!online && unproven) note = t('无法确认此端口上的设置主机：请打开 vantrell-settings 启动时打印的地址。');
    else if (!online && (changed || banner)) note = t('连接已断开');
    if (!note) {
      if (banner) banner.remove();
      return;
    }
    if (!banner) {
      banner = document.createElement('div');
      banner.className = 'offline-banner';
      banner.setAttribute('role', 'alert');
      document.body.appendChild(banner);
    }
    if (banner.textContent !== note) banner.textContent = note;
  }

  // One event-stream message: its frame number ("id") and the frame ("data").
  function takeMessage(block) {
    let id = null;
    let data = '';
    for (const line of block.split('\n')) {
      if (line.startsWith('id: ')) id = Number(line.slice(4));
      else if (line.startsWith('data: ')) data += line.slice(6);
    }
    if (!data) return;
    const next = JSON.parse(data);
    frameVersion = id;
    if (!online) {
      // A host met again may be a new one: it learns the width, and earlier links stay shut.
      setOnline(true);
      lastWidth = 0;
      lastOpened = null;
      reportWidth();
    }
    draw(next);
  }

  // Reads the stream until it ends, fails or falls silent; then the page is offline.
  async function readStream() {
    const abort = new AbortController();
    let silence = setTimeout(() => abort.abort(), STREAM_SILENCE_MS);
    try {
      const res = await fetch('/events', authorized({ signal: abort.signal, headers: { 'Accept-Language': language } }));
      if (!res.ok) return false;
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        clearTimeout(silence);
        silence = setTimeout(() => abort.abort(), STREAM_SILENCE_MS);
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          try {
            takeMessage(block);
          } catch (err) {
            console.error(err);
          }
        }
      }
      return true;
    } catch {
      return false;
    } finally {
      clearTimeout(silence);
    }
  }

  // Each connection starts with the host's proof; its key is dropped as soon as the stream ends,
  // since the next party on the port may be another.
  async function connect() {
    for (let attempt = 0; ; attempt++) {
      const greeting = await greetHost();
      let wasOnline = false;
      if (greeting.key) {
        sessionKey = greeting.key;
        wasOnline = await readStream();
        sessionKey = null;
      }
      setOnline(false, greeting.unproven);
      if (wasOnline) attempt = 0;
      await new Promise((r) => setTimeout(r, RECONNECT_MS[Math.min(attempt, RECONNECT_MS.length - 1)]));
    }
  }

  loadTexts().then(() => {
    if (!token) {
      appRoot.textContent = '';
      const note = document.createElement('div');
      note.className = 'loading';
      note.textContent = t('缺少访问令牌：请打开 vantrell-settings 启动时打印的地址。');
      appRoot.appendChild(note);
      return;
    }
    window.addEventListener('resize', reportWidth);
    connect();
  });
})();
