// The layout of the buffer a PAC worker and the main thread share for name
// look-ups: state word, answer length word, then the answer's bytes.
'use strict';

module.exports = {
  DNS_STATE: { idle: 0, asking: 1 },
  DNS_ANSWER_BYTES: 256,
};
