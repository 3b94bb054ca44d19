/**
 * The loopback as a JUnit Jupiter test kit: {@link com.zelvane.connect.loopback.junit.Loopback}, the extension
 * that gives each test a {@link com.zelvane.connect.loopback.junit.LoopbackKit} (instances under identities no
 * other test shares, cleaned up after the test, its log lines on its failure report) and its peer processes,
 * {@link com.zelvane.connect.loopback.junit.LoopbackPeer}. It needs JUnit Jupiter's API, which the artifact leaves
 * to the tests' own dependencies.
 */
package com.zelvane.connect.loopback.junit;
