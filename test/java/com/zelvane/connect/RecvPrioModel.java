package com.zelvane.connect;

/** What a configuration text sets the receive-priority switch to, as the tests expect it. */
final class RecvPrioModel {
    private RecvPrioModel() {
    }

    /**
     * The number after the first brace after the first "(InputRecvPrio)", read like C's atoi with the value
     * saturated at the int range; null when the token or the brace is missing.
     */
    static Integer parse(String config) {
        int token = config.indexOf("(InputRecvPrio)");
        if (token < 0) return null;
        int brace = config.indexOf('{', token + "(InputRecvPrio)".length());
        if (brace < 0) return null;
        int i = brace + 1;
        while (i < config.length() && " \t\n\u000b\f\r".indexOf(config.charAt(i)) >= 0) i++;
        boolean negative = false;
        if (i < config.length() && (config.charAt(i) == '+' || config.charAt(i) == '-')) {
            negative = config.charAt(i++) == '-';
        }
        long value = 0;
        for (; i < config.length() && config.charAt(i) >= '0' && config.charAt(i) <= '9'; i++) {
            value = Math.min(value * 10 + (config.charAt(i) - '0'), 1L << 32);
        }
        long signed = negative ? -value : value;
        return (int) Math.max(Integer.MIN_VALUE, Math.min(Integer.MAX_VALUE, signed));
    }
}
