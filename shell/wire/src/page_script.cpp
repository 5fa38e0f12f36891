#include "cv/shell/wire/page_script.hpp"

#include <nlohmann/json.hpp>

namespace cv::shell::wire {

namespace {

// window.__CV__ is what pages use: its label, invoke(name, args) answering a promise that
// rejects with the native rejection value, listen(name, callback) answering an unlisten
// function, and hide() and isVisible() of the page's own window. The shell sends a page only
// the events it listens to: the first callback of a name subscribes, the last one gone
// unsubscribes. The shell calls window.__CV_EVENT__(name, payloadText) with both as data.
constexpr std::string_view core = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.cv;
  // No command reads raw bytes, so for an ArrayBuffer or typed array only that fact travels.
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  const message = (cmd, args) =>
    isBytes(args) ? { cmd, bytes: true } : { cmd, args: args === undefined ? {} : args };
  // Child frames can reach the handler too; only the messages of this script carry the view's
  // mark, which nothing outside this function can read.
  const sender = __SENDER__;
  // A long message goes in parts, each once the program has taken the one before: the program
  // converts each part on its UI thread, and between two parts that thread is free for the
  // other messages, where one long string would hold it for as long as its whole conversion.
  // A part the program takes is answered with an empty text.
  const partLength = __PART_LENGTH__;
  let longMessages = 0;
  const post = async (text) => {
    if (text.length <= partLength) return handler.postMessage(sender + text);
    const id = ++longMessages;
    for (let at = 0; ; ) {
      let end = Math.min(at + partLength, text.length);
      // Never between the halves of a surrogate pair: each part is converted by itself.
      const tail = text.charCodeAt(end - 1);
      if (end < text.length && tail >= 0xd800 && tail <= 0xdbff) end -= 1;
      const final = end === text.length;
      const reply = await handler.postMessage(`${sender}${final ? '=' : '+'}${id}:${text.slice(at, end)}`);
      if (final || reply !== '') return reply;
      at = end;
    }
  };
  const send = (cmd, args) =>
    post(JSON.stringify(message(cmd, args))).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  const listeners = new Map();
  const deliver = (name, payloadText) => {
    const set = listeners.get(name);
    if (!set) return;
    const payload = JSON.parse(payloadText);
    for (const callback of [...set]) {
      try { callback({ event: name, payload }); } catch (e) { console.error(e); }
    }
  };
  const api = Object.freeze({
    label: __LABEL__,
    invoke: (cmd, args) => send(String(cmd), args),
    listen(name, callback) {
      name = String(name);
      let set = listeners.get(name);
      if (!set) {
        set = new Set();
        listeners.set(name, set);
        send(__LISTEN__, { event: name }).catch((err) => console.error(err));
      }
      set.add(callback);
      return () => {
        if (!set.delete(callback) || set.size > 0 || listeners.get(name) !== set) return;
        listeners.delete(name);
        send(__UNLISTEN__, { event: name }).catch((err) => console.error(err));
      };
    },
    hide: () => send(__HIDE__),
    isVisible: () => send(__IS_VISIBLE__),
  });
  Object.defineProperty(window, '__CV__', { value: api });
  Object.defineProperty(window, '__CV_EVENT__', { value: deliver });
  // Events wait in the shell until the page's own scripts have run and could listen.
  const ready = () => { send(__READY__).catch(() => {}); };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, { once: true });
  else ready();
  __OPENER__
})();
)JS";

// Link clicks that would open a new window, or any link clicked with Ctrl or Shift, go to the
// desktop's handler instead, when they are web, mail or phone links.
constexpr std::string_view opener = R"JS(window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!link || !(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(link.href, location.href); } catch { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    send(__OPEN_LINK__, { url: url.href }).catch((err) => console.error(err));
  });)JS";

// A JSON string literal is a valid JS string literal, whatever the text holds.
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

void replace(std::string& text, std::string_view marker, std::string_view with) {
  text.replace(text.find(marker), marker.size(), with);
}

}  // namespace

std::string page_script(std::string_view label, bool open_links_externally) {
  std::string script(core);
  replace(script, "__OPENER__", open_links_externally ? opener : std::string_view{});
  if (open_links_externally) replace(script, "__OPEN_LINK__", js_string(open_url_command));
  replace(script, "__READY__", js_string(ready_command));
  replace(script, "__LISTEN__", js_string(listen_command));
  replace(script, "__UNLISTEN__", js_string(unlisten_command));
  replace(script, "__HIDE__", js_string(hide_command));
  replace(script, "__IS_VISIBLE__", js_string(is_visible_command));
  replace(script, "__PART_LENGTH__", std::to_string(part_length));
  // Last, so that nothing the label holds is taken for a mark.
  replace(script, "__LABEL__", js_string(label));
  return script;
}

}  // namespace cv::shell::wire
