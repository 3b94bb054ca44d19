package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Codes;
import com.zelvane.connect.testing.FreshLibrary;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.ToIntFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The methods that only pass their ints on: each int must reach the library in its own place, and the library's
 * result must come back unchanged. Every argument of a call gets a value of its own, so two ints passed in each
 * other's place show.
 */
@ExtendWith(FreshLibrary.class)
class PassThroughTest {
    private static final int MIN = Integer.MIN_VALUE, MAX = Integer.MAX_VALUE;
    private static final zvJniConnect zv = new zvJniConnect();

    /** A method: its operation, how many ints it takes, and the call given them. */
    private static final class Method {
        final String name;
        final int op;
        final int arity;
        final ToIntFunction<int[]> call;

        Method(String name, int op, int arity, ToIntFunction<int[]> call) {
            this.name = name;
            this.op = op;
            this.arity = arity;
            this.call = call;
        }

        @Override
        public String toString() {
            return name;
        }
    }

    private static final List<Method> METHODS = List.of(
            new Method("jniCleanup", CLEANUP, 1, a -> zv.jniCleanup(a[0])),
            new Method("jniLoginNow", LOGIN_NOW, 2, a -> zv.jniLoginNow(a[0], a[1])),
            new Method("jniClose", CLOSE, 2, a -> zv.jniClose(a[0], a[1])),
            new Method("jniConnected", CONNECTED, 2, a -> zv.jniConnected(a[0], a[1])),
            new Method("jniPend", PEND, 3, a -> zv.jniPend(a[0], a[1], a[2])),
            new Method("jniLanScanStart", LAN_SCAN_START, 1, a -> zv.jniLanScanStart(a[0])));

    /** Arguments, each call's values distinct: the int range's ends, small ones, and a negative handle. */
    private static final int[][] ARGUMENTS = {{MIN, MAX, -2}, {3, 5, 9}, {-17, 0, MIN}, {MAX, MIN, 1}};
    private static final int[] RESULTS = Codes.any().toArray();

    static Stream<Arguments> passThroughCalls() {
        List<Arguments> cases = new ArrayList<>();
        for (Method m : METHODS) {
            for (int i = 0; i < RESULTS.length; i++) {
                int[] args = Arrays.copyOf(ARGUMENTS[i % ARGUMENTS.length], m.arity);
                cases.add(Arguments.of(m, args, RESULTS[i]));
            }
        }
        return cases.stream();
    }

    @ParameterizedTest(name = "{0}{1} returning {2}")
    @MethodSource("passThroughCalls")
    void eachIntReachesTheLibraryInItsPlaceAndTheResultComesBack(Method m, int[] args, int result) {
        willReturn(m.op, result);
        assertEquals(result, m.call.applyAsInt(args));
        assertEquals(1, calls(m.op));
        assertArrayEquals(args, ints(m.op), "the ints the library was given, in order");
    }
}
