package com.zelvane.connect;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * What one load looked at and took: each candidate with what became of it, and the files loaded. With
 * {@value #DEBUG} set to true each line goes to standard error as it happens; {@link JarCommands} prints the whole.
 */
final class DebugReport {
    /** true: every candidate, every refusal and every file loaded go to standard error. */
    static final String DEBUG = "zv.connect.debug";

    private static volatile DebugReport last;

    private final boolean debug;
    private final List<String> lines = new ArrayList<>();
    private volatile Path module;
    private volatile Path library;

    DebugReport(boolean debug) {
        this.debug = debug;
        last = this;
    }

    static DebugReport start() {
        return new DebugReport(Boolean.parseBoolean(System.getProperty(DEBUG)));
    }

    /** The report of the load this class made, or null before it ran. */
    static DebugReport last() {
        return last;
    }

    /** A place looked at, and what became of it ("taken", or why it was passed over). */
    void candidate(String place, String outcome) {
        add(LoaderMessages.outcome(place, outcome));
    }

    void note(String line) {
        add(line);
    }

    void failed(String message) {
        add(LoaderMessages.FAILED + message);
    }

    void loadedModule(Path file) {
        module = file;
        add(LoaderMessages.loaded(LoaderMessages.MODULE, file));
    }

    void loadedLibrary(Path file) {
        library = file;
        add(LoaderMessages.loaded(LoaderMessages.LIBRARY, file));
    }

    Path module() {
        return module;
    }

    Path library() {
        return library;
    }

    synchronized List<String> lines() {
        return Collections.unmodifiableList(new ArrayList<>(lines));
    }

    private synchronized void add(String line) {
        lines.add(line);
        if (debug) System.err.println(LoaderMessages.DEBUG_PREFIX + line);
    }
}
