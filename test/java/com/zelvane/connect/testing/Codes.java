package com.zelvane.connect.testing;

import java.util.stream.IntStream;

/**
 * The library results the tables run through, named by what they mean to a method: the int range's ends and the
 * small values on each side of 0. Sources for {@code @MethodSource("com.zelvane.connect.testing.Codes#failures")}.
 */
public final class Codes {
    private static final int MIN = Integer.MIN_VALUE, MAX = Integer.MAX_VALUE;

    private Codes() {
    }

    /** Any result at all, for a method that passes it on unchanged. */
    public static IntStream any() {
        return IntStream.of(0, 1, -1, -127, MIN, MAX);
    }

    /** Every result but 0, for a method to which 0 alone is success. */
    public static IntStream failures() {
        return any().filter(c -> c != 0);
    }

    /** Results that say nothing was received: 0 and below. */
    public static IntStream nothing() {
        return IntStream.of(0, -1, -127, MIN);
    }

    /** Results below 0. */
    public static IntStream negative() {
        return nothing().filter(c -> c != 0);
    }
}
