package com.zelvane.connect;

/**
 * Whether the native module of {@link zvJniConnect} is loaded, asked before the class is used: an application that
 * can do without it checks {@link #isAvailable()} and reads the reason from {@link #unavailabilityCause()}, where
 * the class itself would fail its initialisation once and be unusable from then on without saying why.
 *
 * <p>The module is loaded once, the first time this class or {@link zvJniConnect} is used; both report the same
 * first failure.
 */
public final class NativeModule {
    private static final Throwable UNAVAILABILITY_CAUSE;

    static {
        Throwable cause = null;
        try {
            NativeLoader.load();
        } catch (Throwable t) {
            cause = t;
        }
        UNAVAILABILITY_CAUSE = cause;
    }

    private NativeModule() {
    }

    /**
     * Whether the module is loaded, so that {@link zvJniConnect} can be used.
     *
     * @return true when the module is loaded
     */
    public static boolean isAvailable() {
        return UNAVAILABILITY_CAUSE == null;
    }

    /**
     * Why the module could not be loaded.
     *
     * @return the first failure to load it (an {@link UnsatisfiedLinkError} whose message says which step failed),
     *     or null when it is loaded
     */
    public static Throwable unavailabilityCause() {
        return UNAVAILABILITY_CAUSE;
    }

    /**
     * Throws when the module is not loaded.
     *
     * @throws UnsatisfiedLinkError the first failure itself (its message once, not again as its own cause), or
     *     one with that failure's message and the failure as its cause when it was of another kind
     */
    public static void ensureAvailability() {
        if (UNAVAILABILITY_CAUSE == null) return;
        if (UNAVAILABILITY_CAUSE instanceof UnsatisfiedLinkError) throw (UnsatisfiedLinkError) UNAVAILABILITY_CAUSE;
        UnsatisfiedLinkError e = new UnsatisfiedLinkError(UNAVAILABILITY_CAUSE.toString());
        e.initCause(UNAVAILABILITY_CAUSE);
        throw e;
    }
}
