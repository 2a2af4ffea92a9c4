/* A tiny jQuery-style $ for the demo pages: event handlers on arbitrary objects.
 *
 * $(object).on(name, fn) / .bind(name, fn) registers a handler, .off / .unbind removes it and
 * .trigger(name) calls the handlers. Handlers live in a side table keyed by the object, so
 * nothing is written onto the object itself: teloraWindow is a host object bridged from the
 * client, and properties set on it would not be ours to set. $(fn) runs fn once the document
 * has loaded; $('selector') wraps the matching elements. ES5 only (the client's engine is an
 * older WebKit). */
(function (global) {
    'use strict';

    var registry = []; /* [{ target: object, handlers: { name: [fn, ...] } }] */

    function entryFor(target, create) {
        for (var i = 0; i < registry.length; i++) {
            if (registry[i].target === target) {
                return registry[i];
            }
        }
        if (!create) {
            return null;
        }
        var entry = { target: target, handlers: {} };
        registry.push(entry);
        return entry;
    }

    function eventNames(names) {
        return String(names).split(/\s+/).filter(function (name) { return name.length > 0; });
    }

    function Selection(targets) {
        this.length = targets.length;
        for (var i = 0; i < targets.length; i++) {
            this[i] = targets[i];
        }
    }

    Selection.prototype.each = function (fn) {
        for (var i = 0; i < this.length; i++) {
            fn.call(this[i], i, this[i]);
        }
        return this;
    };

    Selection.prototype.on = function (names, fn) {
        if (typeof fn !== 'function') {
            return this;
        }
        var list = eventNames(names);
        return this.each(function (i, target) {
            var entry = entryFor(target, true);
            list.forEach(function (name) {
                (entry.handlers[name] = entry.handlers[name] || []).push(fn);
            });
        });
    };

    Selection.prototype.off = function (names, fn) {
        var list = eventNames(names);
        return this.each(function (i, target) {
            var entry = entryFor(target, false);
            if (!entry) {
                return;
            }
            list.forEach(function (name) {
                if (!fn) {
                    delete entry.handlers[name];
                } else if (entry.handlers[name]) {
                    entry.handlers[name] = entry.handlers[name].filter(function (h) {
                        return h !== fn;
                    });
                }
            });
        });
    };

    Selection.prototype.bind = Selection.prototype.on;
    Selection.prototype.unbind = Selection.prototype.off;

    /* Calls every handler of `name` with an event object and the extra arguments. One
     * failing handler does not keep the others from running. */
    Selection.prototype.trigger = function (name, extra) {
        var args = extra === undefined ? [] : [].concat(extra);
        return this.each(function (i, target) {
            var entry = entryFor(target, false);
            var handlers = entry && entry.handlers[name] ? entry.handlers[name].slice() : [];
            var event = { type: name, target: target, timeStamp: new Date().getTime() };
            handlers.forEach(function (handler) {
                try {
                    handler.apply(target, [event].concat(args));
                } catch (e) {
                    if (global.console) {
                        global.console.log('handler of ' + name + ' failed: ' + e);
                    }
                }
            });
        });
    };

    function $(subject) {
        if (typeof subject === 'function') {
            if (document.readyState === 'complete') {
                setTimeout(subject, 0);
            } else {
                global.addEventListener('load', function () { subject(); });
            }
            return new Selection([]);
        }
        if (typeof subject === 'string') {
            return new Selection([].slice.call(document.querySelectorAll(subject)));
        }
        if (subject === undefined || subject === null) {
            return new Selection([]);
        }
        return new Selection([subject]);
    }

    global.$ = $;
    global.jQuery = $;
}(window));
