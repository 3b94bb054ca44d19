package com.zelvane.connect.loopback.junit;

import java.lang.annotation.Documented;
import java.lang.annotation.ElementType;
import java.lang.annotation.Inherited;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * Runs a test class, or one test method, with {@link Loopback}, and sets its options. On a class it holds for each of
 * its tests, unless a method has one of its own.
 */
@Target({ElementType.TYPE, ElementType.METHOD})
@Retention(RetentionPolicy.RUNTIME)
@Documented
@Inherited
@ExtendWith(Loopback.class)
public @interface LoopbackTest {
    /**
     * Whether a test fails when it ends with a session of one of its instances still connected on both sides; the
     * failure names each such session, its instance and its peer.
     *
     * @return true to fail such a test
     */
    boolean failOnOpenSessions() default false;
}
