// SPDX-License-Identifier: MIT
/*
 * A Joulix meter (or a keyboard) on the kernel's own HID stack, made with
 * /dev/uhid: the kernel gives it a real /dev/hidrawN node and udev reports it
 * like a plugged USB device.
 *
 *   uhid_meter meter [--records N] [--wire FILE] [--vanish-after K] [--name NAME]
 *   uhid_meter keyboard
 *
 * The meter speaks the meter's protocol. Every command arrives as the 4-byte
 * output report "code, code, 0x02, 0x01":
 *   9      answer with the next 64-byte input report of the logged byte stream
 *          (zero bytes once the stream is used up: the end of the data)
 *   10     end of the transfer; the next download starts from the beginning
 *   5      erase the log
 *   1 2 4  log one record every 1, 2 or 4 seconds from now on
 * The log holds N records (default 300) of 12 bytes, record k (0-based):
 *   voltage 5 + (k mod 100) / 100 V, current 1 A, energy 5 (k + 1) J,
 *   time k + 1 s
 * so a download's power column reads 5.00, 5.01 ... in seconds 1 ... N.
 *
 * Every output report received is appended to FILE as one line of lowercase
 * hex. With --vanish-after K the meter answers K data requests and then
 * unplugs itself (destroys the device) at the next one, as a meter pulled out
 * in the middle of a download. "ready" is printed on standard output once the
 * kernel has started the device. SIGTERM or SIGINT unplug it and end the program.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { REPORT_SIZE = 64, RECORD_SIZE = 12 };

/* Vendor-defined page, one 64-byte input and one 64-byte output report, no
 * report ids: the shape of the meter's interface. */
static const unsigned char meter_descriptor[] = {
    0x06, 0x00, 0xff, /* Usage Page (Vendor 0xFF00) */
    0x09, 0x01,       /* Usage (1) */
    0xa1, 0x01,       /* Collection (Application) */
    0x15, 0x00,       /*   Logical Minimum (0) */
    0x26, 0xff, 0x00, /*   Logical Maximum (255) */
    0x75, 0x08,       /*   Report Size (8) */
    0x95, 0x40,       /*   Report Count (64) */
    0x09, 0x01,       /*   Usage (1) */
    0x81, 0x02,       /*   Input (Data, Variable, Absolute) */
    0x95, 0x40,       /*   Report Count (64) */
    0x09, 0x01,       /*   Usage (1) */
    0x91, 0x02,       /*   Output (Data, Variable, Absolute) */
    0xc0,             /* End Collection */
};

/* The boot-protocol keyboard report descriptor of the USB HID class (appendix B). */
static const unsigned char keyboard_descriptor[] = {
    0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x05, 0x07, 0x19, 0xe0, 0x29, 0xe7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xc0,
};

static volatile sig_atomic_t stop_requested;

static void on_signal(int sig) {
    (void)sig;
    stop_requested = 1;
}

static void die(const char *what) {
    fprintf(stderr, "uhid_meter: %s: %s\n", what, strerror(errno));
    exit(2);
}

static void send_event(int fd, const struct uhid_event *ev) {
    ssize_t n = write(fd, ev, sizeof(*ev));
    if (n != (ssize_t)sizeof(*ev))
        die("write /dev/uhid");
}

static void destroy(int fd) {
    struct uhid_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = UHID_DESTROY;
    send_event(fd, &ev);
}

/* One record as the meter stores it (see the layout in the comment above). */
static void encode_record(size_t k, unsigned interval, unsigned char out[RECORD_SIZE]) {
    const unsigned volt_fraction = (unsigned)(k % 100) * 100; /* units of 0.0001 V */
    const float energy = 5.0f * (float)(k + 1);
    const unsigned time = (unsigned)(k + 1) * interval;
    uint32_t bits;
    memcpy(&bits, &energy, sizeof(bits));
    out[0] = 5;
    out[1] = (unsigned char)(volt_fraction >> 8);
    out[2] = (unsigned char)(volt_fraction & 0xff);
    out[3] = 1;
    out[4] = 0;
    out[5] = 0;
    out[6] = (unsigned char)(bits & 0xff);
    out[7] = (unsigned char)((bits >> 8) & 0xff);
    out[8] = (unsigned char)((bits >> 16) & 0xff);
    out[9] = (unsigned char)(bits >> 24);
    out[10] = (unsigned char)(time & 0xff);
    out[11] = (unsigned char)(time >> 8);
}

struct meter {
    unsigned char *log;
    size_t log_size;
    size_t position;
    int wire_fd;
    long answers_left; /* < 0: no limit */
};

static void record_output(const struct meter *m, const unsigned char *data, size_t size) {
    static const char hex[] = "0123456789abcdef";
    char line[2 * UHID_DATA_MAX + 1];
    size_t i;
    if (m->wire_fd < 0)
        return;
    for (i = 0; i < size; ++i) {
        line[2 * i] = hex[data[i] >> 4];
        line[2 * i + 1] = hex[data[i] & 0x0f];
    }
    line[2 * size] = '\n';
    if (write(m->wire_fd, line, 2 * size + 1) != (ssize_t)(2 * size + 1))
        die("write the wire log");
}

/* Returns 0 when the meter has to vanish now. */
static int handle_command(int fd, struct meter *m, const unsigned char *data, size_t size) {
    struct uhid_event ev;
    size_t chunk;
    record_output(m, data, size);
    if (size < 4 || data[0] != data[1] || data[2] != 0x02 || data[3] != 0x01)
        return 1; /* not a command; the meter ignores it */
    switch (data[0]) {
    case 9:
        if (m->answers_left == 0)
            return 0;
        if (m->answers_left > 0)
            --m->answers_left;
        memset(&ev, 0, sizeof(ev));
        ev.type = UHID_INPUT2;
        ev.u.input2.size = REPORT_SIZE;
        chunk = m->position < m->log_size ? m->log_size - m->position : 0;
        if (chunk > REPORT_SIZE)
            chunk = REPORT_SIZE;
        memcpy(ev.u.input2.data, m->log + m->position, chunk);
        m->position += chunk;
        send_event(fd, &ev);
        break;
    case 10:
        m->position = 0;
        break;
    case 5:
        m->log_size = 0;
        m->position = 0;
        break;
    default:
        break; /* 1, 2 and 4 change the interval of records logged from now on */
    }
    return 1;
}

static void usage(void) {
    fprintf(stderr, "usage: uhid_meter meter [--records N] [--wire FILE] [--vanish-after K] [--name NAME]\n"
                    "       uhid_meter keyboard\n");
    exit(2);
}

/* The meter was told to vanish mid-download: an unplug, as the kernel sees it. */
static int vanish(int fd) {
    destroy(fd);
    close(fd);
    printf("vanished\n");
    fflush(stdout);
    return 0;
}

int main(int argc, char **argv) {
    struct meter m = {NULL, 0, 0, -1, -1};
    const char *name = "USB HID Data Logger";
    long records = 300;
    int keyboard;
    int fd;
    int i;
    struct uhid_event ev;
    struct sigaction sa;
    const unsigned char *descriptor;
    size_t descriptor_size;

    if (argc < 2)
        usage();
    keyboard = strcmp(argv[1], "keyboard") == 0;
    if (!keyboard && strcmp(argv[1], "meter") != 0)
        usage();
    for (i = 2; i < argc; ++i) {
        if (i + 1 >= argc)
            usage();
        if (strcmp(argv[i], "--records") == 0)
            records = strtol(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "--vanish-after") == 0)
            m.answers_left = strtol(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "--name") == 0)
            name = argv[++i];
        else if (strcmp(argv[i], "--wire") == 0) {
            m.wire_fd = open(argv[++i], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (m.wire_fd < 0)
                die(argv[i]);
        } else
            usage();
    }
    if (records < 0 || records > 65535)
        usage();

    m.log_size = (size_t)records * RECORD_SIZE;
    m.log = calloc(m.log_size + 1, 1);
    if (!m.log)
        die("calloc");
    for (i = 0; i < records; ++i)
        encode_record((size_t)i, 1, m.log + (size_t)i * RECORD_SIZE);

    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_signal; /* no SA_RESTART: poll returns EINTR */
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        die("open /dev/uhid");

    descriptor = keyboard ? keyboard_descriptor : meter_descriptor;
    descriptor_size = keyboard ? sizeof(keyboard_descriptor) : sizeof(meter_descriptor);
    memset(&ev, 0, sizeof(ev));
    ev.type = UHID_CREATE2;
    snprintf((char *)ev.u.create2.name, sizeof(ev.u.create2.name), "%s", keyboard ? "Generic USB Keyboard" : name);
    snprintf((char *)ev.u.create2.phys, sizeof(ev.u.create2.phys), "usb-uhid-%d", (int)getpid());
    ev.u.create2.rd_size = (unsigned short)descriptor_size;
    ev.u.create2.bus = BUS_USB;
    ev.u.create2.vendor = keyboard ? 0x046d : 0x1234;
    ev.u.create2.product = keyboard ? 0xc31c : 0x5678;
    ev.u.create2.version = 0x0100;
    memcpy(ev.u.create2.rd_data, descriptor, descriptor_size);
    send_event(fd, &ev);

    while (!stop_requested) {
        struct pollfd p = {fd, POLLIN, 0};
        ssize_t n;
        int ready = poll(&p, 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            die("poll");
        }
        n = read(fd, &ev, sizeof(ev));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            die("read /dev/uhid");
        }
        switch (ev.type) {
        case UHID_START:
            printf("ready\n");
            fflush(stdout);
            break;
        case UHID_OUTPUT:
            if (!keyboard && !handle_command(fd, &m, ev.u.output.data, ev.u.output.size))
                return vanish(fd);
            break;
        case UHID_SET_REPORT: {
            /* hidraw falls back to SET_REPORT where a driver has no output path */
            struct uhid_event reply;
            int keep = keyboard || handle_command(fd, &m, ev.u.set_report.data, ev.u.set_report.size);
            memset(&reply, 0, sizeof(reply));
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = ev.u.set_report.id;
            reply.u.set_report_reply.err = 0;
            send_event(fd, &reply);
            if (!keep)
                return vanish(fd);
            break;
        }
        case UHID_GET_REPORT: {
            struct uhid_event reply;
            memset(&reply, 0, sizeof(reply));
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = ev.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            send_event(fd, &reply);
            break;
        }
        default:
            break;
        }
    }
    destroy(fd);
    close(fd);
    free(m.log);
    return 0;
}
