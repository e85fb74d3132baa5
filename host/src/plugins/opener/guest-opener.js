// Links that ask for a new window (target "_blank", or Ctrl/Shift held) open in the system's
// default handler instead of inside the window.
(function () {
  'use strict';
  if (window.__VELMOR_OPENER_CLICKS__) return;
  window.__VELMOR_OPENER_CLICKS__ = true;
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    var a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a || !a.href) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try {
      url = new URL(a.href, window.location.href);
    } catch (err) {
      return;
    }
    if (schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__VELMOR__.core.invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) {
      console.error('Failed to open link:', err);
    });
  });
})();
