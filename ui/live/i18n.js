'use strict';
// Live module: English for the module's own texts (the Thai text is the key), added to the
// launcher's table through TVX.i18n when it is there.
(function () {
  const EN = {
  };
  try {
    const table = (window.TVX && window.TVX.i18n) || (typeof TVX_I18N !== 'undefined' ? TVX_I18N : null);
    if (table && typeof table.add === 'function') table.add(EN);
  } catch (_) { /* no launcher table: Thai only */ }
})();
