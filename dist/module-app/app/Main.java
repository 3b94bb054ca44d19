package app;

import com.zelvane.connect.loopback.LoopbackCodes;
import com.zelvane.connect.zvJniConnect;

/** Loads the module from the jar on the module path and asks the library its version. */
public final class Main {
    private Main() {}

    /**
     * Prints the library's version and one of the loopback's codes.
     *
     * @param args unused
     */
    public static void main(String[] args) {
        System.out.println("module app: " + new zvJniConnect().jniVersion() + ", OK=" + LoopbackCodes.OK);
    }
}
