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

  // ---- bytes out of band ----
  // Host -> page: a reply {"$blob": address} is read once with XMLHttpRequest as an ArrayBuffer.
  // Page -> host: bytes go up as base64 text in chunks, and the call names the upload.
  var CHUNK = 4 * 1024 * 1024;

  function isBlobReply(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v) && typeof v.$blob === 'string' &&
      Object.keys(v).length === 1;
  }

  function readBlob(address) {
    return new Promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      xhr.open('GET', address, true);
      xhr.responseType = 'arraybuffer';
      xhr.onload = function () {
        if (xhr.status === 200 || (xhr.status === 0 && xhr.response)) resolve(new Uint8Array(xhr.response));
        else reject('failed to read bytes from the host (status ' + xhr.status + ')');
      };
      xhr.onerror = function () {
        reject('failed to read bytes from the host');
      };
      xhr.send();
    });
  }

  function toBase64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, Math.min(i + 0x8000, bytes.length))));
    }
    return btoa(parts.join(''));
  }

  function asBytes(v) {
    if (v instanceof Uint8Array) return v;
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    return null;
  }

  function upload(bytes) {
    var offset = 0;
    function next(id) {
      var end = Math.min(offset + CHUNK, bytes.length);
      var data = toBase64(bytes.subarray(offset, end));
      offset = end;
      return rawUpload(id, data).then(function (newId) {
        return offset < bytes.length ? next(newId) : newId;
      });
    }
    return next('');
  }

  // Replaces top-level byte arguments (typed arrays, and large arrays of byte values under
  // `fileData`) with references to uploaded bytes.
  function prepareArgs(args) {
    if (!args || typeof args !== 'object') return Promise.resolve(args);
    var keys = Object.keys(args);
    var out = {};
    var uploads = [];
    keys.forEach(function (k) {
      var v = args[k];
      var bytes = asBytes(v);
      if (!bytes && k === 'fileData' && Array.isArray(v) && v.length > 65536 && v.every(function (b) {
        return typeof b === 'number' && b >= 0 && b <= 255 && Math.floor(b) === b;
      })) {
        bytes = Uint8Array.from(v);
      }
      if (bytes) {
        uploads.push(upload(bytes).then(function (id) {
          out[k] = { $bytes: id };
        }));
      } else {
        out[k] = v;
      }
    });
    return Promise.all(uploads).then(function () {
      return out;
    });
  }

  // One chunk straight to the endpoint, outside the JSON arguments of a call.
  function rawUpload(uploadId, data) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      withEndpoint(function (ep) {
        ep.upload(id, uploadId, data);
      });
    });
  }

  function rawInvoke(command, args) {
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

  // options.rawBytes: byte replies come back as a Uint8Array instead of an array of numbers.
  function invoke(command, args, options) {
    var raw = !!(options && options.rawBytes);
    // Only the program's own commands take uploaded bytes (platform operations get plain JSON).
    var ready = command.indexOf('plugin:') === 0 ? Promise.resolve(args) : prepareArgs(args);
    return ready.then(function (prepared) {
      return rawInvoke(command, prepared);
    }).then(function (value) {
      if (!isBlobReply(value)) return value;
      return readBlob(value.$blob).then(function (bytes) {
        if (raw) return bytes;
        // An array of byte values, as callers of the command expect (a plain loop is much faster
        // than Array.from over a typed array in this engine).
        var out = new Array(bytes.length);
        for (var i = 0; i < bytes.length; i++) out[i] = bytes[i];
        return out;
      });
    });
  }

  // Synchronous, page-only listener (no host round trip): for notices that may arrive before a
  // host listener could be registered.
  function listenLocal(event, handler) {
    var id = 'local-' + nextCall++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return function () {
      var handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
    };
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

  // The platform operations by component, as the guest modules call them:
  // __VELMOR__.plugins.store.load({ path }) is invoke('plugin:store|load', { path }). Window
  // operations act on the calling window; the host refuses one that names another window (only
  // the main window may query other windows). The host writes in the operations its components
  // declare: { component: [operation, ...] }.
  var operations = __VELMOR_OPERATIONS__;

  var plugins = {};
  Object.keys(operations).forEach(function (component) {
    var ns = {};
    operations[component].forEach(function (op) {
      var name = op.replace(/_([a-z])/g, function (m, c) {
        return c.toUpperCase();
      });
      ns[name] = function (args) {
        var a = Object.assign({}, args || {});
        if (component === 'window' && a.label === undefined) a.label = currentLabel();
        return invoke('plugin:' + component + '|' + op, a);
      };
    });
    plugins[component.replace(/-([a-z])/g, function (m, c) {
      return c.toUpperCase();
    })] = ns;
  });

  window.__VELMOR__ = {
    plugins: plugins,
    core: {
      invoke: invoke,
      // The page has drawn its controls: the host hands it the keys typed since its window opened.
      inputReady: function () {
        withEndpoint(function (ep) {
          ep.page_input_ready();
        });
      },
    },
    bytes: { upload: upload, read: readBlob },
    event: { listen: listen, once: once, emit: emit, emitTo: emitTo, listenLocal: listenLocal },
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
