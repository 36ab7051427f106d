// A failure answered to the caller with its HTTP status and a plain-text
// reason.
'use strict';

class ServiceError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

module.exports = { ServiceError };
