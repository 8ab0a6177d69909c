// SPDX-License-Identifier: MIT
// Serial port driver of the converter, on the system's serial device: the
// device is opened raw and the driver moves bytes between it and two 512-byte
// rings, keeping the counters of the UART driver it stands for. There is no
// thread: the calls service the port (what the device holds goes into the
// receive ring, what the transmit ring holds goes to the device), and the
// waits poll the device. Used by the GPS link (converter/gps) only, from the
// main thread; com_emergency_restore alone may be called from elsewhere.
//
// A ring holds at most 511 bytes; a received byte that finds the receive
// ring full is dropped and counted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

constexpr int kComRingSize = 512;

struct PortStats {
    uint32_t rx_interrupts = 0;   // bytes received (also those dropped)
    uint32_t tx_interrupts = 0;   // bytes handed to the device
    uint16_t rx_high_water = 0;   // largest receive fill level seen
    uint16_t tx_high_water = 0;   // largest transmit fill level seen
    uint16_t rx_overruns = 0;     // received bytes dropped: ring full
    uint16_t tx_overruns = 0;     // times a byte to send found the ring full
};

// Device of COM port index 0-3: $QARN_COM1 .. $QARN_COM4, else /dev/ttyS0 .. 3.
std::string com_device_path(int index);
// The device of index 0-3 and where it comes from, for messages:
// "/dev/pts/5 (QARN_COM1)", or "/dev/ttyS0 (COM1, QARN_COM1 not set)".
std::string com_device_origin(int index);

// Opens the device and takes a write lock on it (fcntl, the whole device),
// which keeps a second converter off the port; the lock goes with the
// descriptor at close. 0 on success; else the reason the device cannot be
// opened, an errno value (ENOTTY: it is not a terminal; EWOULDBLOCK: another
// process holds the lock, and *holder is its process id, 0 when it cannot be
// told): the "UART not found" case.
int com_open(const std::string& path, pid_t* holder = nullptr);
// The reason of a failed com_open as the user reads it ("Permission denied").
std::string com_open_error_text(int err);
// Bit rate (0 leaves it as it is) and an 8250 line control value: bits 0-1
// word length 5-8, bit 2 two stop bits, bit 3 parity, bit 4 even, bit 5 stick.
void com_set_line(long bit_rate, int line_control);

// Queues one byte, waiting while the transmit ring is full. False when the
// ring stayed full for kComTxStallMs (the device takes nothing).
constexpr int kComTxStallMs = 5000;
bool com_put_byte(uint8_t b);
// Queues n bytes, waiting while the ring is full as com_put_byte does.
bool com_put_bytes(const uint8_t* bytes, size_t n);
// The oldest received byte, or 0 when the ring is empty (check com_rx_count).
uint8_t com_get_byte();
// The fill levels; an empty receive ring first takes what the device holds.
int com_rx_count();
int com_tx_count();
// Blocks until at least `count` received bytes are waiting (1 when count is
// below 1, 511 at most), or for at most timeout_ms. True when they are; the
// last of them is taken the moment it arrives. On a port that is not open,
// a pause of timeout_ms.
bool com_wait_rx(int timeout_ms, int count = 1);
// Blocks until the transmit ring is empty, or for at most timeout_ms.
bool com_wait_tx_empty(int timeout_ms);

// Restores the device's settings and closes it; nothing when the port is not
// open (so a second call does nothing).
void com_close();
// Restores the device's settings only: async-signal-safe (tcsetattr), for
// the signal ending, from any thread.
void com_emergency_restore();
bool com_is_open();
// Whether the device is gone (it hung up, or reading or writing it failed)
// and every byte it sent before has been taken: 0 while it is there, else the
// errno value that ended it (EIO, ENXIO, ...), -1 for a hang-up.
int com_line_gone();

// The counters (they start at 0 with the program and are never reset).
PortStats com_stats();
