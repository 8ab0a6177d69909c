// Serial port driver of the converter, on the system's serial device: the
// device is opened raw, a pump thread plays the UART interrupt handler and
// moves bytes between the device and two 512-byte rings, and the driver keeps
// its counters. A caller waiting for received bytes (com_wait_rx) plays the
// receive handler itself meanwhile. Used by the GPS link (converter/gps) only.
//
// Ring discipline: receive ring written by the handler (the pump, or a
// waiting caller), read by the caller; transmit ring written by the caller,
// read by the handler. Each side advances only its own index. A ring holds at
// most 511 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

// Opens the device and starts the pump. 0 on success; else the reason the
// device cannot be opened, an errno value (ENOTTY: it is not a terminal):
// the "UART not found" case.
int com_open(const std::string& path);
// The reason of a failed com_open as the user reads it ("Permission denied").
std::string com_open_error_text(int err);
// Bit rate (0 leaves it as it is) and an 8250 line control value: bits 0-1
// word length 5-8, bit 2 two stop bits, bit 3 parity, bit 4 even, bit 5 stick.
void com_set_line(long bit_rate, int line_control);

// Queues one byte, waiting while the transmit ring is full. False when the
// ring stayed full for kComTxStallMs (the device takes nothing).
constexpr int kComTxStallMs = 5000;
bool com_put_byte(uint8_t b);
// Queues n bytes (waiting while the ring is full, as com_put_byte does) and
// starts sending them at once from the calling thread.
bool com_put_bytes(const uint8_t* bytes, size_t n);
// The oldest received byte, or 0 when the ring is empty (check com_rx_count).
uint8_t com_get_byte();
int com_rx_count();
int com_tx_count();
// Blocks until at least `count` received bytes are waiting (1 when count is
// below 1, 511 at most), or for at most timeout_ms. True when they are.
// `last_at_once`: the last of them ends something the caller answers, so it
// is taken the moment it arrives; false lets the wait sleep through it.
// `likely`: when above count, the bytes the caller expects in all (the
// length of the packet before, say): the wait sleeps until all but the last
// of them should be in, then returns with what came (count at least), so
// that the rest is one short wait for that last byte.
bool com_wait_rx(int timeout_ms, int count = 1, bool last_at_once = true, int likely = 0);
// Blocks until the transmit ring is empty, or for at most timeout_ms.
bool com_wait_tx_empty(int timeout_ms);

// Stops the pump, restores the device's settings and closes it; nothing
// when the port is not open. Safe to call from any thread, twice.
void com_close();
// Restores the device's settings only: async-signal-safe (tcsetattr), for
// the fault handler.
void com_emergency_restore();
bool com_is_open();

// The counters (they start at 0 with the program and are never reset).
PortStats com_stats();

// Waits up to timeout_ms for standard input to have a key or its end, so
// that a loop over console_key need not spin. True when input is ready.
bool wait_console_input(int timeout_ms);
