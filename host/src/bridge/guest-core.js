// The host's interface in every page: command invocation, events, windows and web views.
(function () {
  'use strict';
  if (window.__VELMOR__) return;

  var pending = new Map();
  var nextCall = 1;
  var endpoint = null;
  var queued = [];
  var listeners = new Map(); // event name -> Map(id -> handler)

  function withEndpoint(fn) {
    if (endpoint) fn(endpoint);
    else queued.push(fn);
  }

  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      setTimeout(connect, 0);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var ep = channel.objects.velmor;
      ep.reply.connect(function (id, ok, payload) {
        var call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        var value = null;
        try {
          value = JSON.parse(payload);
        } catch (e) {
          value = payload;
        }
        if (ok) call.resolve(value);
        else call.reject(value);
      });
      ep.event.connect(function (name, payload) {
        var handlers = listeners.get(name);
        if (!handlers || handlers.size === 0) return;
        var value = null;
        try {
          value = JSON.parse(payload);
        } catch (e) {
          value = payload;
        }
        Array.from(handlers.entries()).forEach(function (entry) {
          try {
            entry[1]({ event: name, id: entry[0], payload: value });
          } catch (e) {
            console.error(e);
          }
        });
      });
      endpoint = ep;
      queued.splice(0).forEach(function (fn) {
        fn(ep);
      });
    });
  }
  connect();

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      var text;
      try {
        text = JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
        return;
      }
      withEndpoint(function (ep) {
        ep.invoke(id, command, text);
      });
    });
  }

  function listen(event, handler) {
    return invoke('plugin:event|listen', { event: event }).then(function (id) {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return function unlisten() {
        var handlers = listeners.get(event);
        if (handlers) handlers.delete(id);
        return invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    });
  }

  function once(event, handler) {
    var unlisten = null;
    var done = false;
    return listen(event, function (e) {
      if (done) return;
      done = true;
      if (unlisten) unlisten();
      handler(e);
    }).then(function (fn) {
      unlisten = fn;
      if (done) fn();
      return fn;
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload === undefined ? null : payload });
  }

  function currentLabel() {
    return (window.__VELMOR_WINDOW__ || {}).label;
  }

  window.__VELMOR__ = {
    core: { invoke: invoke },
    event: { listen: listen, once: once, emit: emit, emitTo: emitTo },
    window: {
      get label() {
        return currentLabel();
      },
    },
    webview: {
      get label() {
        return currentLabel();
      },
    },
  };
})();
