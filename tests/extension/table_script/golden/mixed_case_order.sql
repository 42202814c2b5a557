CREATE TABLE "Mixed Case"."Order" (
    "select" integer NOT NULL,
    "Weird ""Col""" text,
    "user" text,
    "9lives" integer,
    CONSTRAINT "check" CHECK (("select" >= 0))
);
ALTER TABLE ONLY "Mixed Case"."Order" ALTER COLUMN "select" SET (pg_attver=N);
ALTER TABLE ONLY "Mixed Case"."Order" ALTER COLUMN "Weird ""Col""" SET (pg_attver=N);
ALTER TABLE ONLY "Mixed Case"."Order" ALTER COLUMN "user" SET (pg_attver=N);
ALTER TABLE ONLY "Mixed Case"."Order" ALTER COLUMN "9lives" SET (pg_attver=N);
COMMENT ON COLUMN "Mixed Case"."Order"."user" IS 'reserved';
ALTER TABLE ONLY "Mixed Case"."Order" ALTER COLUMN "Weird ""Col""" SET DEFAULT 'w'::text;
ALTER TABLE ONLY "Mixed Case"."Order"
    ADD CONSTRAINT "Order_pkey" PRIMARY KEY ("select");
CREATE INDEX "Idx" ON "Mixed Case"."Order" USING btree ("user");
CREATE TRIGGER "Trg" BEFORE INSERT ON "Mixed Case"."Order" FOR EACH ROW EXECUTE FUNCTION gold.touch();
