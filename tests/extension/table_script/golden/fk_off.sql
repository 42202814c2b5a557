CREATE TABLE gold.fk_off (
    id integer NOT NULL,
    target_id integer,
    parent_id integer
);
ALTER TABLE ONLY gold.fk_off ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.fk_off ALTER COLUMN target_id SET (pg_attver=N);
ALTER TABLE ONLY gold.fk_off ALTER COLUMN parent_id SET (pg_attver=N);
ALTER TABLE ONLY gold.fk_off
    ADD CONSTRAINT fk_off_pkey PRIMARY KEY (id);
CREATE TRIGGER fk_off_touch BEFORE INSERT ON gold.fk_off FOR EACH ROW EXECUTE FUNCTION gold.touch();

ALTER TABLE gold.fk_off ENABLE ALWAYS TRIGGER fk_off_touch;
ALTER TABLE ONLY gold.fk_off
    ADD CONSTRAINT "to target" FOREIGN KEY (target_id) REFERENCES gold."Fk's Target"(id) NOT VALID;

DO $$
BEGIN
    EXECUTE pg_catalog.format('ALTER TABLE %s ENABLE REPLICA TRIGGER %I', 'gold."Fk''s Target"',
        (SELECT t.tgname
         FROM pg_catalog.pg_trigger t
         JOIN pg_catalog.pg_constraint c ON c.oid = t.tgconstraint
         WHERE c.conrelid = 'gold.fk_off'::pg_catalog.regclass
         AND c.conname = 'to target'
         AND t.tgrelid = 'gold."Fk''s Target"'::pg_catalog.regclass
         AND t.tgfoid = 'pg_catalog."RI_FKey_noaction_del"'::pg_catalog.regproc));
END
$$;

DO $$
BEGIN
    EXECUTE pg_catalog.format('ALTER TABLE %s DISABLE TRIGGER %I', 'gold.fk_off',
        (SELECT t.tgname
         FROM pg_catalog.pg_trigger t
         JOIN pg_catalog.pg_constraint c ON c.oid = t.tgconstraint
         WHERE c.conrelid = 'gold.fk_off'::pg_catalog.regclass
         AND c.conname = 'to target'
         AND t.tgrelid = 'gold.fk_off'::pg_catalog.regclass
         AND t.tgfoid = 'pg_catalog."RI_FKey_check_ins"'::pg_catalog.regproc));
END
$$;

DO $$
BEGIN
    EXECUTE pg_catalog.format('ALTER TABLE %s DISABLE TRIGGER %I', 'gold.fk_off',
        (SELECT t.tgname
         FROM pg_catalog.pg_trigger t
         JOIN pg_catalog.pg_constraint c ON c.oid = t.tgconstraint
         WHERE c.conrelid = 'gold.fk_off'::pg_catalog.regclass
         AND c.conname = 'to target'
         AND t.tgrelid = 'gold.fk_off'::pg_catalog.regclass
         AND t.tgfoid = 'pg_catalog."RI_FKey_check_upd"'::pg_catalog.regproc));
END
$$;
ALTER TABLE ONLY gold.fk_off
    ADD CONSTRAINT to_parent FOREIGN KEY (parent_id) REFERENCES gold.fk_off(id) ON DELETE CASCADE NOT VALID;

DO $$
BEGIN
    EXECUTE pg_catalog.format('ALTER TABLE %s DISABLE TRIGGER %I', 'gold.fk_off',
        (SELECT t.tgname
         FROM pg_catalog.pg_trigger t
         JOIN pg_catalog.pg_constraint c ON c.oid = t.tgconstraint
         WHERE c.conrelid = 'gold.fk_off'::pg_catalog.regclass
         AND c.conname = 'to_parent'
         AND t.tgrelid = 'gold.fk_off'::pg_catalog.regclass
         AND t.tgfoid = 'pg_catalog."RI_FKey_cascade_del"'::pg_catalog.regproc));
END
$$;

DO $$
BEGIN
    EXECUTE pg_catalog.format('ALTER TABLE %s DISABLE TRIGGER %I', 'gold.fk_off',
        (SELECT t.tgname
         FROM pg_catalog.pg_trigger t
         JOIN pg_catalog.pg_constraint c ON c.oid = t.tgconstraint
         WHERE c.conrelid = 'gold.fk_off'::pg_catalog.regclass
         AND c.conname = 'to_parent'
         AND t.tgrelid = 'gold.fk_off'::pg_catalog.regclass
         AND t.tgfoid = 'pg_catalog."RI_FKey_check_ins"'::pg_catalog.regproc));
END
$$;

DO $$
BEGIN
    EXECUTE pg_catalog.format('ALTER TABLE %s DISABLE TRIGGER %I', 'gold.fk_off',
        (SELECT t.tgname
         FROM pg_catalog.pg_trigger t
         JOIN pg_catalog.pg_constraint c ON c.oid = t.tgconstraint
         WHERE c.conrelid = 'gold.fk_off'::pg_catalog.regclass
         AND c.conname = 'to_parent'
         AND t.tgrelid = 'gold.fk_off'::pg_catalog.regclass
         AND t.tgfoid = 'pg_catalog."RI_FKey_check_upd"'::pg_catalog.regproc));
END
$$;

DO $$
BEGIN
    EXECUTE pg_catalog.format('ALTER TABLE %s DISABLE TRIGGER %I', 'gold.fk_off',
        (SELECT t.tgname
         FROM pg_catalog.pg_trigger t
         JOIN pg_catalog.pg_constraint c ON c.oid = t.tgconstraint
         WHERE c.conrelid = 'gold.fk_off'::pg_catalog.regclass
         AND c.conname = 'to_parent'
         AND t.tgrelid = 'gold.fk_off'::pg_catalog.regclass
         AND t.tgfoid = 'pg_catalog."RI_FKey_noaction_upd"'::pg_catalog.regproc));
END
$$;
