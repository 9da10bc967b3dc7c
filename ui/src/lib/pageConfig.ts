// The maker's links and the Help dialog's Support text are build-time settings, kept with the rest of the
// build configuration.
import config from '../../../config/page.json';

export const makerWebsite: string = config.makerWebsite;
export const supportEmail: string = config.supportEmail;
export const supportSection: string = config.supportSection;
