// Runs in every document of the test shell; acts only on the shell's own
// origin, whose start page the test cannot change.
(function () {
  if (location.protocol !== 'desk:' || window.top !== window) return;
  const run = async () => {
    const I = window.__DESK_INTERNALS__;
    const invoke = (cmd, payload, options) => e2e.settle(I.invoke(cmd, payload, options));
    const index = await e2e.raw('desk://localhost/index.html');
    const r = {
      href: location.href,
      metadata: I.metadata,
      refusals: {
        greet: await invoke('greet'),
        empty: await invoke(''),
        set_title: await invoke('plugin:window|set_title', { title: 'x' }),
        nosuch: await invoke('plugin:nosuch|x'),
        capital: await invoke('Plugin:window|close'),
      },
      index: { status: index.status, contentType: index.contentType, allowOrigin: index.allowOrigin, headerNames: index.headerNames },
      svg: await e2e.raw('desk://localhost/logo.svg'),
    };
    delete r.svg.text;
    await e2e.report('local', r);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run); else run();
})();
