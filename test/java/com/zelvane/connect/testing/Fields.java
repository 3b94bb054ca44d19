package com.zelvane.connect.testing;

import static org.junit.jupiter.api.Assertions.*;

import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;

/**
 * Reads the instance fields of an out-object of any class, so one table of cases can cover out-objects that lack a
 * field or carry it under the right name with another type.
 */
public final class Fields {
    private Fields() {
    }

    /** The object's instance fields, its superclasses' included, by name. */
    public static Map<String, Object> of(Object o) {
        Map<String, Object> values = new HashMap<>();
        for (Field f : instanceFields(o.getClass())) {
            values.put(f.getName(), read(f, o));
        }
        return values;
    }

    /**
     * Asserts that the bridge wrote exactly the fields it could: a field named in {@code written} whose type is the
     * one its value implies ({@code int} for an Integer, {@code String}, {@code byte[]}) holds that value; every
     * other field, a same-named one of another type included, still holds what {@code before} recorded.
     */
    public static void assertWritten(Map<String, Object> before, Map<String, Object> written, Object o) {
        for (Field f : instanceFields(o.getClass())) {
            String name = f.getName();
            Object now = read(f, o);
            Object value = written.get(name);
            if (value != null && f.getType() == typeOf(value)) {
                assertTrue(Objects.deepEquals(value, now), name + " should have been written");
            } else if (f.getType().isPrimitive()) {
                assertEquals(before.get(name), now, name + " should be untouched");
            } else {
                assertSame(before.get(name), now, name + " should be untouched");
            }
        }
    }

    private static Class<?> typeOf(Object value) {
        return value instanceof Integer ? int.class : value.getClass();
    }

    private static Iterable<Field> instanceFields(Class<?> c) {
        List<Field> fields = new ArrayList<>();
        for (; c != null && c != Object.class; c = c.getSuperclass()) {
            for (Field f : c.getDeclaredFields()) {
                if (!Modifier.isStatic(f.getModifiers()) && !f.isSynthetic()) {
                    f.setAccessible(true);
                    fields.add(f);
                }
            }
        }
        return fields;
    }

    private static Object read(Field f, Object o) {
        try {
            return f.get(o);
        } catch (IllegalAccessException e) {
            throw new AssertionError(e);
        }
    }
}
