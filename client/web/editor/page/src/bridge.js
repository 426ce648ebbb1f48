// The composer's editor page: a rich-text editor over ProseMirror (through Tiptap) and the bridge
// that carries the client's commands in ("parvexEditor.receive") and the page's reports out (the
// "parvex" script message handler). The page stores nothing and loads nothing.
import { Editor, Extension, InputRule, markInputRule, wrappingInputRule } from '@tiptap/core';
import { Plugin, PluginKey, TextSelection } from '@tiptap/pm/state';
import { DOMParser as PMDOMParser, DOMSerializer, Fragment, Slice } from '@tiptap/pm/model';
import { liftTarget } from '@tiptap/pm/transform';
import Document from '@tiptap/extension-document';
import Paragraph from '@tiptap/extension-paragraph';
import Text from '@tiptap/extension-text';
import HardBreak from '@tiptap/extension-hard-break';
import Bold from '@tiptap/extension-bold';
import Italic from '@tiptap/extension-italic';
import Underline from '@tiptap/extension-underline';
import Strike from '@tiptap/extension-strike';
import Link from '@tiptap/extension-link';
import BulletList from '@tiptap/extension-bullet-list';
import OrderedList from '@tiptap/extension-ordered-list';
import ListItem from '@tiptap/extension-list-item';
import ListKeymap from '@tiptap/extension-list-keymap';
import Blockquote from '@tiptap/extension-blockquote';
import History from '@tiptap/extension-history';
import { find as linkifyFind } from 'linkifyjs';

(function () {
  const root = document.getElementById('editor');
  if (!root) return;

  // ---- allowed links ----
  function allowedUrl(text) {
    try {
      const u = new URL(text);
      return u.protocol === 'http:' || u.protocol === 'https:' || u.protocol === 'mailto:';
    } catch (e) {
      return false;
    }
  }

  function normaliseHref(raw) {
    const text = String(raw).trim();
    if (!text || text.length > 2048) return null;
    let candidate = text;
    if (!/^[a-z][a-z0-9+.-]*:/i.test(text)) {
      candidate = text.includes('@') && !text.includes('/') ? 'mailto:' + text : 'https://' + text;
    }
    let u;
    try {
      u = new URL(candidate);
    } catch (e) {
      return null;
    }
    if (u.protocol !== 'http:' && u.protocol !== 'https:' && u.protocol !== 'mailto:') return null;
    if (u.protocol !== 'mailto:' && !u.host) return null;
    return u.href;
  }

  const BARE_MAIL = /^[^\s@:/?#%]+@[^\s@:/?#%]+$/;
  const PUNCTUATION = /^[\p{P}]*$/u;

  // Links found in a text: [{start, end, href}] with the page's acceptance rules.
  function scanLinks(text) {
    const out = [];
    for (const m of linkifyFind(text, { defaultProtocol: 'https' })) {
      if (!m.isLink) continue;
      const value = m.value;
      const asWritten = allowedUrl(value);
      const mail = BARE_MAIL.test(value) && allowedUrl('mailto:' + value);
      const www = /^www\./i.test(value) && allowedUrl('https://' + value);
      if (!asWritten && !mail && !www) continue;
      const prefixed = !value.includes(':') ? 'https://' + value : value;
      if (!allowedUrl(prefixed) && !asWritten && !mail) continue;
      const ascii = /^[!-~]*/.exec(value)[0];
      const rest = value.slice(ascii.length);
      if (rest && (!PUNCTUATION.test(rest) || !/[A-Za-z0-9/]$/.test(ascii))) continue;
      if (/[,;](https?:\/\/|mailto:|www\.)/i.test(ascii)) continue;
      let href = m.href;
      if (rest && href.endsWith(rest)) href = href.slice(0, href.length - rest.length);
      if (mail && !asWritten) href = 'mailto:' + ascii;
      if (!allowedUrl(href)) continue;
      out.push({ start: m.start, end: m.start + ascii.length, href, text: ascii });
    }
    return out;
  }

  function boundariesHold(text, start, end, linkText) {
    const a = text[end] || '';
    const b = text[end + 1] || '';
    if (/[A-Za-z0-9]/.test(a)) return false;
    if (a && '/?#&=%@~+_.:-'.includes(a) && b && /[A-Za-z0-9/?#&=%@~+_-]/.test(b)) return false;
    if (BARE_MAIL.test(linkText) || /^www\./i.test(linkText)) {
      const before = text[start - 1] || '';
      if (before && /[A-Za-z0-9`!#$%&+/=?^_{|}~.:@-]/.test(before)) return false;
    }
    return true;
  }

  // Marks the links found in [from, to) of each text block touched, where none is marked yet.
  function markLinksIn(tr, from, to, linkType) {
    tr.doc.nodesBetween(from, to, (node, pos) => {
      if (!node.isTextblock) return true;
      const start = pos + 1;
      let text = '';
      const positions = [];
      node.forEach((child, offset) => {
        const s = child.isText ? child.text : ' ';
        for (let i = 0; i < s.length; i++) positions.push(start + offset + i);
        text += s;
      });
      for (const link of scanLinks(text)) {
        const a = positions[link.start];
        const b = positions[link.end - 1] + 1;
        if (b <= from || a >= to) continue;
        if (!boundariesHold(text, link.start, link.end, link.text)) continue;
        if (tr.doc.rangeHasMark(a, b, linkType)) continue;
        tr.addMark(a, b, linkType.create({ href: link.href }));
      }
      return false;
    });
  }

  const programInsert = new PluginKey('parvexInsert');

  const LinkRules = Extension.create({
    name: 'parvexLinks',
    addProseMirrorPlugins() {
      const linkType = this.editor.schema.marks.link;
      return [
        new Plugin({
          key: new PluginKey('typedLinks'),
          appendTransaction(transactions, oldState, newState) {
            const tr = newState.tr;
            let changed = false;
            for (const t of transactions) {
              if (!t.docChanged) continue;
              const pasted = t.getMeta('paste') || t.getMeta('uiEvent') === 'drop' || t.getMeta(programInsert);
              if (t.getMeta('history$') || t.getMeta('addToHistory') === false && !pasted) continue;
              t.steps.forEach((step, i) => {
                const map = t.mapping.maps[i];
                map.forEach((oldStart, oldEnd, newStart, newEnd) => {
                  if (newEnd <= newStart) return;
                  const end = Math.min(t.mapping.slice(i + 1).map(newEnd), tr.doc.content.size);
                  const start = Math.min(t.mapping.slice(i + 1).map(newStart, -1), end);
                  if (pasted) {
                    markLinksIn(tr, start, end, linkType);
                    changed = true;
                    return;
                  }
                  const inserted = tr.doc.textBetween(start, end, '\n', ' ');
                  if (!/\s$/.test(inserted) && !(step.slice && step.slice.content.childCount > 1)) return;
                  const $pos = tr.doc.resolve(start);
                  const blockStart = $pos.start();
                  const before = tr.doc.textBetween(blockStart, start, ' ', ' ');
                  const word = /\S+$/.exec(before);
                  if (!word) return;
                  markLinksIn(tr, start - word[0].length, start, linkType);
                  changed = true;
                });
              });
            }
            return changed && tr.docChanged ? tr : null;
          },
        }),
      ];
    },
  });

  // ---- schema changes ----
  const BLOCK_TAGS = new Set(['ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'DIV', 'DL', 'FIGURE',
    'FOOTER', 'FORM', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'LI', 'OL', 'P', 'PRE',
    'SECTION', 'TABLE', 'UL']);

  const PageParagraph = Paragraph.extend({
    parseHTML() {
      return [
        { tag: 'p' },
        {
          tag: 'div',
          getAttrs: (el) => ([...el.children].some((c) => BLOCK_TAGS.has(c.tagName)) ? false : null),
        },
      ];
    },
    renderHTML({ HTMLAttributes }) {
      return ['div', HTMLAttributes, 0];
    },
  });

  const delimited = (delimiter) => {
    const d = delimiter.replace(/[*]/g, (c) => '\\' + c);
    const ch = delimiter[0].replace(/[*]/g, (c) => '\\' + c);
    return new RegExp(`(?:^|\\s)(${d}([^\\s${ch}](?:[^${ch}\\n]*[^\\s${ch}])?)${d})$`, 'u');
  };
  const shortcut = (type, delimiter) =>
    new InputRule({
      find: delimited(delimiter),
      handler: ({ state, range, match }) => {
        const inner = match[2];
        if (!/[\p{L}\p{N}]/u.test(inner)) return null;
        const full = match[1];
        const start = range.to - full.length;
        const tr = state.tr;
        tr.delete(range.to - delimiter.length, range.to);
        tr.delete(start, start + delimiter.length);
        tr.addMark(start, start + inner.length, type.create());
        tr.removeStoredMark(type);
      },
    });

  const PageBold = Bold.extend({ addInputRules() { return [shortcut(this.type, '**')]; } });
  const PageItalic = Italic.extend({ addInputRules() { return [shortcut(this.type, '*')]; } });
  const PageStrike = Strike.extend({ addInputRules() { return [shortcut(this.type, '~~')]; } });

  const PageLink = Link.extend({
    inclusive: false,
    addAttributes() {
      return { href: { default: null } };
    },
    parseHTML() {
      return [{ tag: 'a[href]', getAttrs: (el) => (allowedUrl(el.getAttribute('href')) ? { href: el.getAttribute('href') } : false) }];
    },
    renderHTML({ HTMLAttributes }) {
      const href = HTMLAttributes.href && allowedUrl(HTMLAttributes.href) ? HTMLAttributes.href : '';
      return ['a', { href }, 0];
    },
    addPasteRules() {
      return [];
    },
  }).configure({
    openOnClick: false,
    autolink: false,
    linkOnPaste: false,
    defaultProtocol: 'https',
    protocols: [],
    validate: allowedUrl,
  });

  const PageOrderedList = OrderedList.extend({
    addAttributes() {
      return {
        start: {
          default: 1,
          parseHTML: (el) => {
            const raw = el.getAttribute('start');
            const n = /^\d+$/.test(raw || '') ? parseInt(raw, 10) : 1;
            return n >= 1 && n <= 99999 ? n : 1;
          },
          renderHTML: (attrs) => (attrs.start > 1 ? { start: attrs.start } : {}),
        },
      };
    },
    addInputRules() {
      return [
        wrappingInputRule({
          find: /^(\d+)\.\s$/,
          type: this.type,
          getAttributes: (m) => {
            const n = parseInt(m[1], 10);
            return { start: n >= 1 && n <= 99999 ? n : 1 };
          },
          joinPredicate: (m, node) => node.childCount + node.attrs.start === parseInt(m[1], 10),
        }),
      ];
    },
  });

  const PageBulletList = BulletList.extend({
    addInputRules() {
      return [wrappingInputRule({ find: /^\s*([-+*])\s$/, type: this.type })];
    },
  });

  const PageBlockquote = Blockquote.extend({
    renderHTML({ HTMLAttributes }) {
      return ['blockquote', { ...HTMLAttributes, type: 'cite' }, 0];
    },
    addKeyboardShortcuts() {
      return {
        "Mod-'": () => this.editor.commands.wrapIn(this.name),
        "Mod-Alt-'": () => this.editor.commands.lift(this.name),
      };
    },
    addInputRules() {
      return [];
    },
  });

  const PlainInputRules = { addInputRules() { return []; } };

  // ---- import and export ----
  const REMOVED = 'script,style,link,meta,title,base,iframe,frame,frameset,object,embed,applet,img,picture,video,audio,source,track,svg,math,canvas,template,noscript,textarea,select,input,button';

  function whitespaceOnly(node) {
    return node.nodeType === 3 && !/\S/.test(node.textContent);
  }

  function cleanFragment(fragment) {
    fragment.querySelectorAll(REMOVED).forEach((el) => el.remove());
    [...fragment.querySelectorAll('pre')].reverse().forEach((pre) => {
      const lines = pre.textContent.replace(/\r\n/g, '\n').split('\n');
      if (lines.length && lines[lines.length - 1] === '') lines.pop();
      const divs = lines.map((line) => {
        const div = document.createElement('div');
        let out = '';
        for (let i = 0; i < line.length; i++) {
          let c = line[i] === '\t' ? ' ' : line[i];
          if (c === ' ' && (i === 0 || out.endsWith(' ') || out.endsWith('\u00a0') || i === line.length - 1)) c = '\u00a0';
          out += c;
        }
        div.textContent = out;
        return div;
      });
      pre.replaceWith(...divs);
    });
    [...fragment.querySelectorAll('table')].reverse().forEach((table) => {
      const rows = [...table.querySelectorAll('tr')].filter((tr) => tr.closest('table') === table);
      const divs = rows.map((tr) => {
        const div = document.createElement('div');
        [...tr.children].filter((c) => c.tagName === 'TD' || c.tagName === 'TH').forEach((cell, i) => {
          if (i > 0) div.append(' | ');
          div.append(...cell.childNodes);
        });
        return div;
      });
      table.replaceWith(...divs);
    });
    fragment.querySelectorAll('ul,ol').forEach((list) => {
      if ([...list.childNodes].every(whitespaceOnly)) list.remove();
    });
    fragment.querySelectorAll('li').forEach((li) => {
      let first = [...li.childNodes].find((n) => !whitespaceOnly(n));
      while (first && first.nodeType === 1 && first.tagName === 'DIV' && [...first.children].some((c) => BLOCK_TAGS.has(c.tagName))) {
        first = [...first.childNodes].find((n) => !whitespaceOnly(n));
      }
      if (first && first.nodeType === 1 && ['UL', 'OL', 'BLOCKQUOTE'].includes(first.tagName)) {
        li.insertBefore(document.createElement('div'), li.firstChild);
      }
    });
    fragment.querySelectorAll('p,div').forEach((el) => {
      if (el.childNodes.length === 1 && el.firstChild.nodeName === 'BR') el.firstChild.remove();
    });
    return fragment;
  }

  function importHTML(html, schema) {
    const template = document.createElement('template');
    template.innerHTML = html;
    const cleaned = cleanFragment(template.content);
    return PMDOMParser.fromSchema(schema).parse(cleaned);
  }

  function isEmptyDoc(doc) {
    if (doc.childCount !== 1) return false;
    const p = doc.firstChild;
    if (p.type.name !== 'paragraph') return false;
    let text = '';
    p.forEach((c) => { if (c.isText) text += c.text; });
    return !/\S/.test(text);
  }

  function exportHTML(editor) {
    const doc = editor.state.doc;
    if (isEmptyDoc(doc)) return '';
    const fragment = DOMSerializer.fromSchema(editor.schema).serializeFragment(doc.content);
    const holder = document.createElement('div');
    holder.appendChild(fragment);
    const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) n.data = n.data.replace(/\t/g, ' ');
    holder.querySelectorAll('ol').forEach((ol) => {
      const s = ol.getAttribute('start');
      if (s === null) return;
      const n = /^-?\d+$/.test(s) ? parseInt(s, 10) : NaN;
      if (n > 1 && n < 100000) ol.setAttribute('start', String(n));
      else ol.removeAttribute('start');
    });
    holder.querySelectorAll('div').forEach((div) => {
      // Lines run between <br>; spaces at a line's edges or after a space become no-break.
      let lineTexts = [];
      const flush = () => {
        let prev = '';
        const all = lineTexts;
        const total = all.reduce((n, t) => n + t.data.length, 0);
        let index = 0;
        for (const t of all) {
          let out = '';
          for (const c0 of t.data) {
            let c = c0;
            if (c === ' ' && (index === 0 || prev === ' ' || prev === '\u00a0' || index === total - 1)) c = '\u00a0';
            out += c;
            prev = c;
            index++;
          }
          t.data = out;
        }
        lineTexts = [];
      };
      const w = document.createTreeWalker(div, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
      for (let n = w.nextNode(); n; n = w.nextNode()) {
        if (n.nodeType === 1 && n.tagName === 'BR') flush();
        else if (n.nodeType === 3) lineTexts.push(n);
      }
      flush();
      if (!div.firstChild) div.appendChild(document.createElement('br'));
    });
    return holder.innerHTML;
  }

  // ---- the editor ----
  const editor = new Editor({
    element: root,
    injectCSS: false,
    enableInputRules: ['bulletList', 'orderedList', 'bold', 'italic', 'strike'],
    enablePasteRules: false,
    editorProps: {
      attributes: { role: 'textbox', 'aria-multiline': 'true', 'aria-label': 'Message' },
      transformPastedHTML: (html) => {
        const t = document.createElement('template');
        t.innerHTML = html;
        const holder = document.createElement('div');
        holder.appendChild(cleanFragment(t.content));
        return holder.innerHTML;
      },
      clipboardTextParser: (text, $context) => {
        const lines = text.replace(/\r\n?/g, '\n').split('\n');
        const schema = editor.schema;
        const marks = $context.marks();
        const paragraphs = lines.map((line) =>
          schema.nodes.paragraph.create(null, line ? schema.text(line, marks) : null));
        return new Slice(Fragment.from(paragraphs), 1, 1);
      },
      handlePaste: (view, event) => {
        const types = event.clipboardData ? [...event.clipboardData.types] : [];
        return types.includes('Files') && !types.includes('text/html') && !types.includes('text/plain');
      },
      handleDrop: (view, event) => {
        const types = event.dataTransfer ? [...event.dataTransfer.types] : [];
        return types.includes('Files');
      },
    },
    extensions: [
      Document, PageParagraph, Text, HardBreak, PageBold, PageItalic,
      Underline.extend(PlainInputRules), PageStrike, PageLink, PageBulletList, PageOrderedList,
      ListItem, ListKeymap, PageBlockquote, History.configure({ depth: 100, newGroupDelay: 500 }),
      LinkRules,
    ],
    content: '',
  });

  // ---- reports ----
  let version = 0;
  let lastState = '';
  let lastHeight = -1;
  let debounce = null;
  let maxWait = null;
  let pending = false;
  let compositionEnd = -Infinity;
  let selectionLost = false;
  let editable = true;

  function post(message) {
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.parvex;
    if (h) h.postMessage(message);
  }

  function documentReport() {
    const html = exportHTML(editor);
    return { html, empty: isEmptyDoc(editor.state.doc), version };
  }

  function flush() {
    if (!pending) return;
    clearTimeout(debounce);
    clearTimeout(maxWait);
    debounce = maxWait = null;
    pending = false;
    post({ type: 'change', ...documentReport() });
  }

  function formattingState() {
    const s = editor.state;
    const linkAttrs = editor.getAttributes('link');
    let quoteLevel = 0;
    const $from = s.selection.$from;
    for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === 'blockquote') quoteLevel++;
    return {
      bold: editor.isActive('bold'),
      italic: editor.isActive('italic'),
      underline: editor.isActive('underline'),
      strike: editor.isActive('strike'),
      link: editor.isActive('link') && linkAttrs.href ? linkAttrs.href : null,
      bulletList: editor.isActive('bulletList'),
      orderedList: editor.isActive('orderedList'),
      quoteLevel,
      canIndentList: editor.can().sinkListItem('listItem'),
      canOutdentList: editor.can().liftListItem('listItem'),
    };
  }

  function reportState() {
    const state = formattingState();
    const text = JSON.stringify(state);
    if (text === lastState) return;
    lastState = text;
    post({ type: 'state', ...state });
  }

  function reportHeight() {
    const h = Math.ceil(root.getBoundingClientRect().height);
    if (h === lastHeight) return;
    lastHeight = h;
    post({ type: 'height', height: h });
  }

  editor.on('update', () => {
    version++;
    pending = true;
    clearTimeout(debounce);
    debounce = setTimeout(flush, 300);
    if (maxWait === null) maxWait = setTimeout(flush, 1000);
  });
  editor.on('transaction', reportState);
  editor.on('focus', () => post({ type: 'focus' }));
  editor.on('blur', flush);
  if (typeof ResizeObserver === 'function') new ResizeObserver(reportHeight).observe(root);

  // ---- keys ----
  const dom = editor.view.dom;
  dom.addEventListener('compositionend', () => { compositionEnd = performance.now(); });
  dom.addEventListener('keydown', (e) => {
    if (e.isComposing || e.keyCode === 229 || performance.now() - compositionEnd < 500) return;
    const cmd = e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey;
    let name = null;
    if (cmd && e.key === 'Enter') name = 'send';
    else if (e.key === 'Escape') name = 'escape';
    else if (cmd && (e.key === 's' || e.key === 'S')) name = 'save';
    else if (cmd && (e.key === 'k' || e.key === 'K')) name = 'link';
    else if (e.key === 'Tab' && e.shiftKey && !editor.isActive('listItem')) name = 'backtab';
    if (!name) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    post({ type: 'key', name });
  }, true);

  // ---- pointer and focus ----
  root.addEventListener('mousedown', (e) => {
    selectionLost = false;
    if (e.target !== root || e.button !== 0 || e.detail !== 1 || e.ctrlKey || e.altKey || e.shiftKey || e.metaKey) return;
    const sel = window.getSelection();
    if (sel && sel.rangeCount && !sel.isCollapsed) return;
    e.preventDefault();
    const rect = dom.getBoundingClientRect();
    if (e.clientY > rect.bottom) {
      editor.commands.focus('end');
      return;
    }
    const x = Math.min(Math.max(e.clientX, rect.left + 1), rect.right - 1);
    const y = Math.max(e.clientY, rect.top + 1);
    const hit = editor.view.posAtCoords({ left: x, top: y });
    editor.commands.focus(hit ? hit.pos : 'end');
  });
  for (const target of [document.documentElement, document.body]) {
    target.addEventListener('mousedown', (e) => {
      if (e.target !== target) return;
      selectionLost = false;
      e.preventDefault();
      editor.commands.focus('end');
    });
  }
  document.addEventListener('selectionchange', () => {
    const sel = window.getSelection();
    if (editor.isFocused && (!sel || sel.rangeCount === 0)) selectionLost = true;
    else if (selectionLost && sel && sel.rangeCount > 0) {
      selectionLost = false;
      editor.commands.focus();
    }
  });

  // ---- commands ----
  const TYPES = {
    load: ['html'], getHTML: [], command: ['name'], setLink: ['href', 'text'],
    insertText: ['text'], insertQuote: ['text'], focus: ['at'], setEditable: ['editable'],
    setInsets: ['top', 'right', 'bottom', 'left'],
  };
  const OPTIONAL = { setLink: ['text'], focus: ['at'] };
  const COMMANDS = ['bold', 'italic', 'underline', 'strike', 'bulletList', 'orderedList',
    'indentList', 'outdentList', 'increaseQuote', 'decreaseQuote', 'unlink'];
  const invalid = { ok: false, error: 'invalid' };
  const refused = { ok: false, error: 'refused' };

  function valid(m) {
    if (!m || typeof m !== 'object' || Array.isArray(m) || typeof m.type !== 'string') return false;
    const keys = TYPES[m.type];
    if (!keys || !Object.prototype.hasOwnProperty.call(TYPES, m.type)) return false;
    for (const k of Object.keys(m)) if (k !== 'type' && !keys.includes(k)) return false;
    for (const k of keys) if (!(k in m) && !(OPTIONAL[m.type] || []).includes(k)) return false;
    const str = (v, max) => typeof v === 'string' && v.length <= max;
    switch (m.type) {
      case 'load': return str(m.html, 4194304);
      case 'command': return COMMANDS.includes(m.name);
      case 'setLink': return str(m.href, 2048) && (m.text === undefined || m.text === null || str(m.text, 262144));
      case 'insertText': case 'insertQuote': return str(m.text, 262144);
      case 'focus': return m.at === undefined || m.at === null || m.at === 'start' || m.at === 'end' ||
        (typeof m.at === 'object' && !Array.isArray(m.at) && Object.keys(m.at).length === 1 &&
          Number.isSafeInteger(m.at.afterBlock) && m.at.afterBlock >= 0);
      case 'setEditable': return typeof m.editable === 'boolean';
      case 'setInsets': return ['top', 'right', 'bottom', 'left'].every((k) =>
        typeof m[k] === 'number' && Number.isFinite(m[k]) && m[k] >= 0 && m[k] <= 200);
      default: return true;
    }
  }

  function linesFragment(text) {
    const schema = editor.schema;
    const nodes = [];
    text.replace(/\r\n/g, '\n').split('\n').forEach((line, i) => {
      if (i > 0) nodes.push(schema.nodes.hardBreak.create());
      if (line) nodes.push(schema.text(line));
    });
    return Fragment.from(nodes);
  }

  function runCommand(name) {
    const c = editor.chain().focus();
    switch (name) {
      case 'bold': return c.toggleBold().run();
      case 'italic': return c.toggleItalic().run();
      case 'underline': return c.toggleUnderline().run();
      case 'strike': return c.toggleStrike().run();
      case 'bulletList': return c.toggleBulletList().run();
      case 'orderedList': return c.toggleOrderedList().run();
      case 'indentList': return c.sinkListItem('listItem').run();
      case 'outdentList': return c.liftListItem('listItem').run();
      case 'increaseQuote': return c.wrapIn('blockquote').run();
      case 'decreaseQuote': {
        if (!editor.isActive('blockquote')) return false;
        const { $from, $to } = editor.state.selection;
        const range = $from.blockRange($to);
        if (!range || liftTarget(range) == null) return false;
        return c.lift('blockquote').run();
      }
      case 'unlink': c.extendMarkRange('link').unsetLink().run(); return true;
      default: return false;
    }
  }

  function insertQuote(text) {
    const { state, view } = editor;
    const schema = state.schema;
    const quote = schema.nodes.blockquote.create(null, schema.nodes.paragraph.create(null, linesFragment(text)));
    const $from = state.selection.$from;
    let depth = $from.depth;
    while (depth > 0 && !$from.node(depth).isTextblock) depth--;
    const after = $from.after(Math.max(depth, 1));
    const tr = state.tr;
    tr.setMeta('addToHistory', true);
    tr.insert(after, quote);
    const next = after + quote.nodeSize;
    const nodeAfter = tr.doc.nodeAt(next);
    if (!nodeAfter || !nodeAfter.isTextblock) tr.insert(next, schema.nodes.paragraph.create());
    tr.setSelection(TextSelection.create(tr.doc, next + 1)).scrollIntoView();
    tr.setMeta(programInsert, true);
    view.dispatch(tr);
    return true;
  }

  function receive(m) {
    if (!valid(m)) return invalid;
    const editing = ['command', 'setLink', 'insertText', 'insertQuote'].includes(m.type);
    if (editing && !editable) return refused;
    switch (m.type) {
      case 'load': {
        flush();
        version++;
        const doc = importHTML(m.html, editor.schema);
        const state = editor.state;
        const { EditorState } = state.constructor ? { EditorState: state.constructor } : {};
        editor.view.updateState(EditorState.create({ doc, plugins: state.plugins, selection: TextSelection.atStart(doc) }));
        reportState();
        reportHeight();
        return { ok: true, ...documentReport() };
      }
      case 'getHTML':
        flush();
        return { ok: true, ...documentReport() };
      case 'command':
        return runCommand(m.name) ? { ok: true } : refused;
      case 'setLink': {
        const href = normaliseHref(m.href);
        if (!href) return refused;
        editor.commands.focus();
        const sel = editor.state.selection;
        if (sel.empty && !editor.isActive('link')) {
          const text = m.text && /\S/.test(m.text) ? m.text : href.replace(/^mailto:/, '');
          const mark = editor.schema.marks.link.create({ href });
          editor.view.dispatch(editor.state.tr.replaceSelectionWith(editor.schema.text(text, [mark]), false));
          return { ok: true };
        }
        return editor.chain().extendMarkRange('link').setLink({ href }).run() ? { ok: true } : refused;
      }
      case 'insertText': {
        editor.commands.focus();
        const tr = editor.state.tr.replaceSelection(new Slice(linesFragment(m.text), 0, 0));
        tr.setMeta(programInsert, true);
        editor.view.dispatch(tr);
        return { ok: true };
      }
      case 'insertQuote':
        editor.commands.focus();
        return insertQuote(m.text) ? { ok: true } : refused;
      case 'focus': {
        const at = m.at;
        if (at === undefined || at === null) editor.commands.focus();
        else if (at === 'start' || at === 'end') editor.commands.focus(at);
        else {
          const doc = editor.state.doc;
          if (at.afterBlock >= doc.childCount) return invalid;
          let pos = 0;
          for (let i = 0; i <= at.afterBlock; i++) pos += doc.child(i).nodeSize;
          const sel = TextSelection.near(doc.resolve(pos - 1), -1);
          editor.view.dispatch(editor.state.tr.setSelection(sel));
          editor.commands.focus();
        }
        return { ok: true };
      }
      case 'setInsets':
        root.style.padding = `${m.top}px ${m.right}px ${m.bottom}px ${m.left}px`;
        reportHeight();
        return { ok: true };
      case 'setEditable':
        flush();
        editable = m.editable;
        editor.setEditable(m.editable, false);
        return { ok: true };
      default:
        return invalid;
    }
  }

  Object.defineProperty(window, 'parvexEditor', {
    value: Object.freeze({ receive }),
    writable: false,
    configurable: false,
  });
  post({ type: 'ready', version: 1 });
  reportState();
  reportHeight();
})();
