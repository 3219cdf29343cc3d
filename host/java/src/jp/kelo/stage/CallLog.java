package jp.kelo.stage;

import java.util.ArrayList;
import java.util.List;

/**
 * The calls the runtime made to one of this test host's engine classes, as texts in the order
 * they arrived. Safe from any thread: the runtime calls from the GL thread while tests read.
 */
final class CallLog {
    private final List<String> calls = new ArrayList<>();

    synchronized void add(String call) {
        calls.add(call);
    }

    /** A copy of the calls so far. */
    synchronized List<String> snapshot() {
        return new ArrayList<>(calls);
    }

    synchronized void clear() {
        calls.clear();
    }
}
