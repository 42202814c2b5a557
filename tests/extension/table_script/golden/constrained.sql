CREATE TABLE gold.constrained (
    id integer NOT NULL,
    ref_id integer,
    code text,
    area box,
    qty integer,
    CONSTRAINT only_here CHECK ((id <> 0)) NO INHERIT,
    CONSTRAINT qty_positive CHECK ((qty > 0))
);
ALTER TABLE ONLY gold.constrained ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.constrained ALTER COLUMN ref_id SET (pg_attver=N);
ALTER TABLE ONLY gold.constrained ALTER COLUMN code SET (pg_attver=N);
ALTER TABLE ONLY gold.constrained ALTER COLUMN area SET (pg_attver=N);
ALTER TABLE ONLY gold.constrained ALTER COLUMN qty SET (pg_attver=N);
COMMENT ON CONSTRAINT qty_positive ON gold.constrained IS 'checked in line';
ALTER TABLE ONLY gold.constrained
    ADD CONSTRAINT qty_small CHECK ((qty < 3)) NOT VALID;
COMMENT ON CONSTRAINT qty_small ON gold.constrained IS 'checked later';
ALTER TABLE ONLY gold.constrained ALTER COLUMN qty SET DEFAULT 1;
ALTER TABLE ONLY gold.constrained
    ADD CONSTRAINT code_unique UNIQUE (code) DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE ONLY gold.constrained
    ADD CONSTRAINT constrained_pkey PRIMARY KEY (id) INCLUDE (qty);
COMMENT ON CONSTRAINT constrained_pkey ON gold.constrained IS 'the key';
ALTER TABLE ONLY gold.constrained
    ADD CONSTRAINT no_overlap EXCLUDE USING gist (area WITH &&);
COMMENT ON INDEX gold.constrained_pkey IS 'the key''s index';
ALTER TABLE ONLY gold.constrained
    ADD CONSTRAINT later_ref FOREIGN KEY (id) REFERENCES gold.ref(id) NOT VALID;
ALTER TABLE ONLY gold.constrained
    ADD CONSTRAINT to_code FOREIGN KEY (code) REFERENCES gold.ref(code) MATCH FULL ON UPDATE SET NULL NOT VALID;
ALTER TABLE ONLY gold.constrained
    ADD CONSTRAINT to_ref FOREIGN KEY (ref_id) REFERENCES gold.ref(id) ON DELETE CASCADE NOT VALID;
COMMENT ON CONSTRAINT to_ref ON gold.constrained IS 'a reference';
