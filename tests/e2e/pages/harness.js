// Shared by every test page: settle a promise within a time limit, and send
// what the page saw to the test's service.
(function () {
  const service = typeof DESK_E2E_SERVICE === 'string' ? DESK_E2E_SERVICE : location.origin;
  window.e2e = {
    // {state: 'resolved'|'rejected', value} or {state: 'pending'} after `ms`.
    async settle(promise, ms = 5000) {
      let timer;
      const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve({ state: 'pending' }), ms); });
      try {
        return await Promise.race([
          Promise.resolve(promise).then(
            (value) => ({ state: 'resolved', value }),
            (error) => ({ state: 'rejected', value: error instanceof Error ? 'Error: ' + error.message : error })),
          timeout]);
      } finally {
        clearTimeout(timer);
      }
    },
    // A plain-text POST: a simple request, so no preflight is needed.
    report(name, data) {
      return fetch(service + '/report/' + name, { method: 'POST', body: JSON.stringify(data) });
    },
    describe(object, name) {
      const d = Object.getOwnPropertyDescriptor(object, name);
      if (!d) return null;
      return { type: typeof (d.get ? d.get() : d.value), writable: !!d.writable, enumerable: d.enumerable, configurable: d.configurable };
    },
    // A raw request to a custom scheme, as the page can see its answer.
    async raw(url, init) {
      try {
        const response = await fetch(url, init);
        return {
          status: response.status,
          text: await response.text(),
          deskResponse: response.headers.get('Desk-Response'),
          contentType: response.headers.get('Content-Type'),
          allowOrigin: response.headers.get('Access-Control-Allow-Origin'),
          allowHeaders: response.headers.get('Access-Control-Allow-Headers'),
          headerNames: [...response.headers.keys()].sort(),
        };
      } catch (error) {
        return { error: String(error) };
      }
    },
    dragEvents: [],
  };
  // Whatever the shell does with file drags, the page must never see them.
  for (const type of ['dragenter', 'dragover', 'drop']) {
    window.addEventListener(type, (event) => { window.e2e.dragEvents.push(type); }, true);
  }
})();
