// Runs in every document of the test shell; acts only on the shell's own
// origin, whose start page the test cannot change.
(function () {
  if (location.protocol !== 'desk:' || window.top !== window) return;
  const listenAll = async () => {
    // Only a test build that grants the event commands to the local origin gets here.
    const I = window.__DESK_INTERNALS__;
    const hold = location.search.includes('hold');
    const names = ['desk://resize', 'desk://move', 'desk://focus', 'desk://blur', 'desk://scale-change',
                   'desk://theme-changed', 'desk://drag-enter', 'desk://drag-over', 'desk://drag-drop',
                   'desk://drag-leave', 'desk://close-requested', 'desk://destroyed'];
    const answers = {};
    for (const event of names) {
      const target = hold && event === 'desk://close-requested' ? { kind: 'Window', label: 'main' } : { kind: 'Any' };
      const handler = I.transformCallback((data) => {
        fetch(DESK_E2E_SERVICE + '/append/events', { method: 'POST', body: JSON.stringify(data) });
      });
      answers[event] = await e2e.settle(I.invoke('plugin:event|listen', { event, target, handler }));
    }
    await e2e.report('listening', { answers, dragEvents: e2e.dragEvents });
  };
  const run = async () => {
    if (location.search.includes('events')) return listenAll();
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
