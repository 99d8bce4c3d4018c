// The play under node reads its settings from the environment, as it does on the host.
Module['preRun'] = (Module['preRun'] || []).concat([function () { Object.assign(ENV, process.env); }]);
