package com.zelvane.connect;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.zelvane.connect.testing.StandIn;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The bridge's tables of out-object fields against the out-object classes of {@link zvJniConnect}: each class's
 * instance fields, by name and descriptor, are exactly its table's, so a field renamed, retyped, added or dropped on
 * either side fails here rather than leaving the bridge to skip it.
 */
class OutFieldsTest {
    /** The ready-made out-object classes: the nested {@code Out…} classes and the classes nested in them. */
    static Stream<Class<?>> outClasses() {
        return Arrays.stream(zvJniConnect.class.getDeclaredClasses())
                .filter(c -> c.getSimpleName().startsWith("Out"))
                .flatMap(c -> Stream.concat(Stream.of(c), Arrays.stream(c.getDeclaredClasses())));
    }

    /** The bridge's tables: class (as Java names it) to field name to descriptor. */
    private static Map<String, Map<String, String>> bridgeTables() {
        Map<String, Map<String, String>> tables = new TreeMap<>();
        for (String entry : StandIn.outFields()) {
            String[] part = entry.split(" ");
            tables.computeIfAbsent(part[0].replace('/', '.'), c -> new TreeMap<>()).put(part[1], part[2]);
        }
        return tables;
    }

    private static String descriptor(Class<?> type) {
        if (type.isArray()) return "[" + descriptor(type.getComponentType());
        if (type == int.class) return "I";
        if (type == byte.class) return "B";
        if (type == long.class) return "J";
        if (type == boolean.class) return "Z";
        if (type.isPrimitive()) throw new AssertionError("no descriptor known for " + type);
        return "L" + type.getName().replace('.', '/') + ";";
    }

    @ParameterizedTest
    @MethodSource("outClasses")
    void theBridgesTableHasExactlyTheClassesFields(Class<?> cls) {
        Map<String, String> declared = new TreeMap<>();
        for (Field f : cls.getDeclaredFields()) {
            if (!Modifier.isStatic(f.getModifiers())) declared.put(f.getName(), descriptor(f.getType()));
        }
        assertEquals(declared, bridgeTables().get(cls.getName()), cls.getName());
    }

    @Test
    void theBridgeHasATableForEachOutObjectClassAndNoOther() {
        Set<String> classes = outClasses().map(Class::getName).collect(Collectors.toCollection(TreeSet::new));
        assertEquals(classes, bridgeTables().keySet());
    }
}
