// A primary press on an element marked data-tavro-drag-region moves the window, a double
// press toggles maximize. The mark covers the element itself; with any value other than "",
// "true" or "false" it also covers its children, up to a clickable one. The bridge installs
// it with its own window operations.
(function (startDragging, toggleMaximize) {
  var ATTR = 'data-tavro-drag-region';
  var CLICKABLE = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  var ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];
  function clickable(el) {
    if (CLICKABLE.indexOf(el.tagName) >= 0 || el.isContentEditable) return true;
    var ti = el.getAttribute('tabindex');
    if (ti !== null && ti !== '-1') return true;
    var role = el.getAttribute('role');
    return role !== null && ROLES.indexOf(role) >= 0;
  }
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2)) return;
    for (var el = e.target; el && el.nodeType === 1; el = el.parentElement) {
      var mark = el.getAttribute(ATTR);
      if (mark === null) {
        if (clickable(el)) return;
        continue;
      }
      if (mark === 'false') return;
      if ((mark === '' || mark === 'true') && el !== e.target) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      Promise.resolve((e.detail === 2 ? toggleMaximize : startDragging)()).catch(function () {});
      return;
    }
  }, true);
})
