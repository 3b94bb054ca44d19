package com.zelvane.connect.bench;

/**
 * One case's timed loop: makes {@code n} calls and returns a sum of what they returned, which the harness consumes,
 * so the JIT can drop neither the calls nor the Java work around them. Each case is its own lambda, so each loop is
 * compiled on its own with one call site of its own, as a generated benchmark method would be.
 */
@FunctionalInterface
public interface Loop {
    long run(int n);
}
