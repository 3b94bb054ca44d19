package com.zelvane.connect.bench;

/**
 * What a JNA or FFM user replacing the module must do in Java after a configuration is accepted: find the
 * receive-priority switch in the text and keep its value for later reads, as the module does.
 */
public final class RecvPrioSwitch {
    private static final String TOKEN = "(InputRecvPrio)";
    private static volatile int value;

    private RecvPrioSwitch() {
    }

    /** Reads the switch out of an accepted configuration, if it is there. */
    public static void search(String config) {
        int token = config.indexOf(TOKEN);
        if (token < 0) return;
        int brace = config.indexOf('{', token + TOKEN.length());
        if (brace < 0) return;
        value = readInt(config, brace + 1);
    }

    /** The value as {@code atoi} reads it, saturating outside the int range. */
    static int readInt(String s, int i) {
        int n = s.length();
        while (i < n && Character.isWhitespace(s.charAt(i))) i++;
        boolean negative = false;
        if (i < n && (s.charAt(i) == '+' || s.charAt(i) == '-')) negative = s.charAt(i++) == '-';
        long magnitude = 0;
        for (; i < n && s.charAt(i) >= '0' && s.charAt(i) <= '9'; i++) {
            if (magnitude <= 1L << 31) magnitude = magnitude * 10 + (s.charAt(i) - '0');
        }
        long v = negative ? -magnitude : magnitude;
        return (int) Math.max(Integer.MIN_VALUE, Math.min(Integer.MAX_VALUE, v));
    }

    public static int value() {
        return value;
    }
}
