// klv-sandbox web view. The pages work without this script; with it, the
// sections marked data-live follow the sandbox: twice a second the page asks
// for itself again and swaps in those sections when they changed.
"use strict";
(function () {
  const live = document.querySelectorAll("[data-live][id]");
  if (live.length === 0 || !window.fetch || !window.DOMParser) return;
  // The page's policy lets script write HTML only through this one, which
  // takes nothing but this page's own answer as the server wrote it.
  const policy = window.trustedTypes
    ? window.trustedTypes.createPolicy("klv", { createHTML: (html) => html })
    : { createHTML: (html) => html };
  const status = document.getElementById("live-status");
  const say = (text) => {
    if (status && status.textContent !== text) status.textContent = text;
  };
  async function refresh() {
    try {
      const answer = await fetch(window.location.href, {
        cache: "no-store",
        credentials: "same-origin",
        headers: { Accept: "text/html" },
      });
      if (!answer.ok) throw new Error("HTTP " + answer.status);
      const fresh = new DOMParser().parseFromString(
        policy.createHTML(await answer.text()),
        "text/html",
      );
      let changed = false;
      for (const old of document.querySelectorAll("[data-live][id]")) {
        const next = fresh.getElementById(old.id);
        if (next && next.innerHTML !== old.innerHTML) {
          old.replaceWith(document.importNode(next, true));
          changed = true;
        }
      }
      if (changed) say("Updated at " + new Date().toISOString().slice(11, 19) + " UTC.");
    } catch (error) {
      say("The sandbox did not answer (" + error.message + "); trying again.");
    }
    window.setTimeout(refresh, document.hidden ? 5000 : 500);
  }
  say("Following the sandbox.");
  window.setTimeout(refresh, 500);
})();
