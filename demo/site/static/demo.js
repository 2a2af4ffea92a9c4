/* Shared script of the demo pages: the teloraWindow control panel, the playercontroller
 * object the client drives, the "moved"/"resized" notifications, and the event log.
 *
 * Every call and event is appended to window.demoLog as one string
 * ("<name>", then " " + JSON of the arguments, " -> " + JSON of the result and " " + JSON of
 * further details such as {"bridge":"yes"}, each only when present) and
 * reported to the server with GET /__event?name=<name>&page=<path>&seq=<n>[&args=..][&result=..].
 * Reports are sent one after another so that the server receives them in order. ES5 only. */
(function (global) {
    'use strict';

    var page = global.location.pathname;
    var queue = [];
    var sending = false;
    var seq = 0;
    var counts = { moved: 0, resized: 0 };

    var ANCHORS = ['topleft', 'topright', 'bottomleft', 'bottomright', 'left', 'right', 'top',
                   'bottom', 'center'];
    var ATTRIBUTES = ['alwaysOnTop', 'lastUser', 'autoResizes'];
    var EVENTS = ['WillEnterFullscreen', 'FullscreenExited', 'DidStartVideo', 'DidStopVideo',
                  'PlayerJSReady'];
    var API = ['openMain', 'openBrowserWindow', 'setAutosaveName', 'getClientVersion',
               'setMinimumWidthHeight', 'notifyEvent', 'resizeTo', 'resizeToFrom',
               'getPlayerAttribute', 'setPlayerAttribute',
               'setOpensExternalLinksInDefaultBrowser', 'goHome'];

    global.demoLog = [];

    function hasBridge() {
        return typeof global.teloraWindow !== 'undefined' && global.teloraWindow !== null;
    }

    function byId(id) {
        return document.getElementById(id);
    }

    function setText(id, text) {
        var element = byId(id);
        if (element) {
            element.textContent = text;
        }
    }

    function sendNext() {
        if (sending || queue.length === 0) {
            return;
        }
        sending = true;
        var xhr = new XMLHttpRequest();
        xhr.onreadystatechange = function () {
            if (xhr.readyState === 4) {
                sending = false;
                sendNext();
            }
        };
        try {
            xhr.open('GET', queue.shift(), true);
            xhr.send(null);
        } catch (e) {
            sending = false;
        }
    }

    function report(name, detail) {
        var params = ['name=' + encodeURIComponent(name), 'page=' + encodeURIComponent(page),
                      'seq=' + (++seq)];
        for (var key in detail) {
            if (detail.hasOwnProperty(key) && detail[key] !== undefined) {
                params.push(encodeURIComponent(key) + '=' + encodeURIComponent(detail[key]));
            }
        }
        queue.push('/__event?' + params.join('&'));
        sendNext();
    }

    function showLog() {
        var list = byId('log');
        if (!list) {
            return;
        }
        var item = document.createElement('li');
        item.textContent = global.demoLog[global.demoLog.length - 1];
        list.insertBefore(item, list.firstChild);
        while (list.childNodes.length > 40) {
            list.removeChild(list.lastChild);
        }
    }

    /* Records one event: demoLog line, on-screen log and server report. */
    function note(name, args, result, extra) {
        var line = name;
        var detail = {};
        for (var key in extra) {
            if (extra.hasOwnProperty(key)) {
                detail[key] = extra[key];
            }
        }
        if (args !== undefined) {
            detail.args = JSON.stringify(args);
            line += ' ' + detail.args;
        }
        if (result !== undefined) {
            detail.result = JSON.stringify(result === null ? null : result);
            line += ' -> ' + detail.result;
        }
        if (extra) {
            line += ' ' + JSON.stringify(extra);
        }
        global.demoLog.push(line);
        showLog();
        report(name, detail);
    }

    /* Calls teloraWindow.<method>(args...) and records it as "call:<method>". The host's
     * methods are called as members, never through apply, which host functions may lack. */
    function call(method, args) {
        args = args || [];
        if (!hasBridge()) {
            note('call:' + method, args, undefined, { error: 'no teloraWindow' });
            return undefined;
        }
        var tw = global.teloraWindow;
        var result;
        try {
            switch (args.length) {
            case 0: result = tw[method](); break;
            case 1: result = tw[method](args[0]); break;
            case 2: result = tw[method](args[0], args[1]); break;
            case 3: result = tw[method](args[0], args[1], args[2]); break;
            default: result = tw[method](args[0], args[1], args[2], args[3]); break;
            }
        } catch (e) {
            note('call:' + method, args, undefined, { error: String(e) });
            setText('result', method + ' failed: ' + e);
            return undefined;
        }
        note('call:' + method, args, result);
        setText('result', method + (result === undefined ? ' done' : ' -> ' + JSON.stringify(result)));
        return result;
    }

    function absoluteUrl(path) {
        if (/^[a-z]+:/i.test(path)) {
            return path;
        }
        return global.location.protocol + '//' + global.location.host + path;
    }

    /* ---- playercontroller: what the client's View menu drives --------------------- */

    global.playercontroller = {
        factor: 1,
        lightsOut: false,
        setVideoContentFactor: function (factor) {
            this.factor = Number(factor);
            setText('video-factor', String(this.factor));
            note('player:setVideoContentFactor', [factor]);
        },
        setLightsOut: function (on) {
            this.lightsOut = on === true;
            document.body.className = this.lightsOut ? 'lights-out' : '';
            setText('lights-out', this.lightsOut ? 'on' : 'off');
            note('player:setLightsOut', [on]);
        },
        isLightsOut: function () {
            note('player:isLightsOut', [], this.lightsOut);
            return this.lightsOut;
        }
    };

    /* ---- "moved" and "resized" from the client ------------------------------------- */

    function clock() {
        var now = new Date();
        function two(n) { return (n < 10 ? '0' : '') + n; }
        var ms = now.getMilliseconds();
        return two(now.getHours()) + ':' + two(now.getMinutes()) + ':' + two(now.getSeconds()) +
               '.' + (ms < 100 ? '0' : '') + (ms < 10 ? '0' : '') + ms;
    }

    function notification(name) {
        return function () {
            counts[name] += 1;
            setText(name + '-count', String(counts[name]));
            setText(name + '-last', clock());
            note(name, undefined, undefined, { count: counts[name] });
        };
    }

    if (hasBridge()) {
        global.$(global.teloraWindow).on('moved', notification('moved'));
        global.$(global.teloraWindow).bind('resized', notification('resized'));
    }

    /* ---- the control panel --------------------------------------------------------- */

    function element(tag, attributes, text) {
        var node = document.createElement(tag);
        for (var key in attributes) {
            if (attributes.hasOwnProperty(key)) {
                node.setAttribute(key, attributes[key]);
            }
        }
        if (text !== undefined) {
            node.textContent = text;
        }
        return node;
    }

    function button(parent, id, label, action) {
        var node = element('button', { id: id, type: 'button' }, label);
        node.addEventListener('click', action);
        parent.appendChild(node);
        return node;
    }

    function input(parent, id, value, size) {
        var node = element('input', { id: id, type: 'text', value: value, size: size || 6 });
        parent.appendChild(node);
        return node;
    }

    function checkbox(parent, id, label, checked) {
        var box = element('input', { id: id, type: 'checkbox' });
        box.checked = checked;
        parent.appendChild(box);
        parent.appendChild(element('label', { 'for': id }, label));
        return box;
    }

    function number(id) {
        return parseInt(byId(id).value, 10);
    }

    function row(panel, title) {
        var node = element('div', { 'class': 'row' });
        node.appendChild(element('span', { 'class': 'label' }, title));
        panel.appendChild(node);
        return node;
    }

    function buildSizeRows(panel) {
        var size = row(panel, 'Size');
        input(size, 'width', '640');
        size.appendChild(document.createTextNode(' x '));
        input(size, 'height', '480');
        [false, true].forEach(function (animate) {
            var suffix = animate ? '-animated' : '';
            button(size, 'resizeTo' + suffix, 'resizeTo' + (animate ? ' (animated)' : ''),
                   function () { call('resizeTo', [number('width'), number('height'), animate]); });
        });
        [false, true].forEach(function (animate) {
            var anchors = row(panel, animate ? 'From (animated)' : 'From');
            ANCHORS.forEach(function (anchor) {
                button(anchors, 'resize-' + anchor + (animate ? '-animated' : ''), anchor,
                       function () {
                           call('resizeToFrom',
                                [number('width'), number('height'), animate, anchor]);
                       });
            });
        });
        var minimum = row(panel, 'Minimum');
        input(minimum, 'min-width', '320');
        minimum.appendChild(document.createTextNode(' x '));
        input(minimum, 'min-height', '240');
        button(minimum, 'min-size', 'setMinimumWidthHeight', function () {
            call('setMinimumWidthHeight', [number('min-width'), number('min-height')]);
        });
    }

    function buildAttributeRows(panel) {
        ATTRIBUTES.forEach(function (name) {
            var line = row(panel, name);
            button(line, 'get-' + name, 'get', function () {
                var value = call('getPlayerAttribute', [name]);
                byId('attr-' + name).value = value === null || value === undefined ? '' : value;
            });
            input(line, 'attr-' + name, '', 14);
            button(line, 'set-' + name, 'set', function () {
                call('setPlayerAttribute', [name, byId('attr-' + name).value]);
            });
        });
    }

    function buildEventRow(panel) {
        var line = row(panel, 'notifyEvent');
        EVENTS.forEach(function (name) {
            button(line, 'event-' + name, name, function () { call('notifyEvent', [name]); });
        });
    }

    function buildWindowRows(panel) {
        var browser = row(panel, 'Browser window');
        input(browser, 'browser-url', '/windows/child?autosave=demo-browser', 34);
        var external = checkbox(browser, 'browser-external', 'handleExternalLinks', true);
        button(browser, 'open-browser', 'openBrowserWindow', function () {
            call('openBrowserWindow', [absoluteUrl(byId('browser-url').value), external.checked]);
        });

        var main = row(panel, 'Main window');
        input(main, 'main-url', '/', 34);
        button(main, 'open-main', 'openMain', function () {
            call('openMain', [absoluteUrl(byId('main-url').value)]);
        });

        var autosave = row(panel, 'Autosave');
        input(autosave, 'autosave-name', 'demo-window', 20);
        button(autosave, 'autosave', 'setAutosaveName', function () {
            call('setAutosaveName', [byId('autosave-name').value]);
        });

        var misc = row(panel, 'Other');
        button(misc, 'go-home', 'goHome', function () { call('goHome'); });
        button(misc, 'client-version', 'getClientVersion', function () {
            call('getClientVersion');
        });
        button(misc, 'external-links-on', 'external links to browser: on', function () {
            call('setOpensExternalLinksInDefaultBrowser', [true]);
        });
        button(misc, 'external-links-off', 'off', function () {
            call('setOpensExternalLinksInDefaultBrowser', [false]);
        });
    }

    function buildPanel() {
        var panel = byId('panel');
        if (!panel) {
            return;
        }
        buildSizeRows(panel);
        buildAttributeRows(panel);
        buildEventRow(panel);
        buildWindowRows(panel);
    }

    /* ---- start-up ------------------------------------------------------------------ */

    function missingApi() {
        if (!hasBridge()) {
            return API.slice();
        }
        return API.filter(function (name) {
            return typeof global.teloraWindow[name] !== 'function';
        });
    }

    function applyAutosaveFromQuery() {
        var match = /[?&]autosave=([^&]*)/.exec(global.location.search);
        if (match) {
            call('setAutosaveName', [decodeURIComponent(match[1].replace(/\+/g, ' '))]);
        }
    }

    // Tests queue a script for a page's next load through "/__hook".
    function runQueuedHook() {
        var request = new XMLHttpRequest();
        request.open('GET', '/__hook/take?page=' + encodeURIComponent(location.pathname), false);
        try {
            request.send();
        } catch (e) {
            return;
        }
        if (request.status === 200 && request.responseText) {
            (0, eval)(request.responseText);
            note('hook-ran');
        }
    }

    global.onerror = function (message, source, line) {
        note('jserror', undefined, undefined, { message: String(message), line: line });
    };

    global.demo = {
        call: call,
        note: note,
        counts: counts,
        hasBridge: hasBridge,
        absoluteUrl: absoluteUrl
    };

    buildPanel();
    setText('bridge', hasBridge() ? 'present' : 'absent');
    global.addEventListener('load', function () {
        var bridge = hasBridge();
        note('loaded', undefined, undefined, { bridge: bridge ? 'yes' : 'no' });
        var version = '';
        if (bridge) {
            try {
                version = String(global.teloraWindow.getClientVersion());
            } catch (e) {
                version = 'error: ' + e;
            }
        }
        setText('client-version-text', version);
        note('bridge', undefined, undefined, {
            present: bridge ? 'yes' : 'no',
            version: version,
            missing: missingApi().join(','),
            opener: global.opener ? 'yes' : 'no'
        });
        applyAutosaveFromQuery();
        runQueuedHook();
    });
}(window));
